/*
 * Searches a text's stored Latin-1 bytes for a string, either at once on the caller's thread or on
 * a worker thread. find() checks and folds the pattern, then a Scan reads the source in pieces,
 * lowers each piece when case is ignored and runs a byte matcher over it while counting progress.
 * When nothing is found on the side of the start point being searched, the other side is searched
 * next. start() either calls find() directly or runs it on a QThread whose progress and result
 * come back as queued calls tagged with a run number, so those of a cancelled or replaced search
 * are dropped.
 */
#include "TextSearch.h"

#include "TextByteSource.h"
#include "TextLines.h"
#include "link/ThreadCheck.h"

#include <QByteArrayMatcher>
#include <QThread>

#include <algorithm>
#include <array>

namespace {

constexpr qint64 pieceBytes = 1 << 20;

// Each Latin-1 byte's lower case, where it has one in Latin-1.
const std::array<char, 256>& lowerCase()
{
    // Built once, on first use; a character whose lower case lies beyond Latin-1 stays as it is,
    // so folded text keeps one byte per character.
    static const std::array<char, 256> table = [] {
        std::array<char, 256> made{};
        for (int c = 0; c < 256; ++c) {
            const char16_t lower = QChar(char16_t(c)).toLower().unicode();
            made[size_t(c)] = char(lower < 256 ? lower : c);
        }
        return made;
    }();
    return table;
}

// Looks for the pattern among match starts of a range, piece by piece.
class Scan {
public:
    Scan(const TextByteSource& bytes, qint64 size, const QByteArray& pattern, bool fold,
         const std::atomic_bool* cancel, const std::function<void(int)>& progress)
        : m_bytes(bytes), m_size(size), m_pattern(pattern), m_matcher(pattern), m_fold(fold),
          m_cancel(cancel), m_progress(progress)
    {
    }

    // The first match starting in [from, to), or -1.
    qint64 first(qint64 from, qint64 to)
    {
        for (qint64 start = from; start < to && !m_failed; start += pieceBytes) {
            const qint64 end = std::min(to, start + pieceBytes);
            if (!load(start, end))
                return -1;
            // indexIn gives the earliest match in the piece, so if that starts at or past end, no
            // match starts in this piece's range; one that runs over end is still whole, as load
            // read its tail.
            const qsizetype at = m_matcher.indexIn(m_piece.constData(), m_piece.size());
            if (at >= 0 && start + at < end)
                return start + at;
            advance(end - start);
        }
        return -1;
    }

    // The last match starting in [from, to), or -1.
    qint64 last(qint64 from, qint64 to)
    {
        for (qint64 end = to; end > from && !m_failed; end -= pieceBytes) {
            const qint64 start = std::max(from, end - pieceBytes);
            if (!load(start, end))
                return -1;
            qsizetype found = -1;
            // Steps one byte past each match so overlapping ones are seen too; matches starting at
            // or after end belong to the later piece, already searched.
            for (qsizetype at = m_matcher.indexIn(m_piece.constData(), m_piece.size());
                 at >= 0 && start + at < end;
                 at = m_matcher.indexIn(m_piece.constData(), m_piece.size(), at + 1))
                found = at;
            if (found >= 0)
                return start + found;
            advance(end - start);
        }
        return -1;
    }

    bool failed() const { return m_failed; }

private:
    // The bytes of matches starting in [start, end): those and the rest of the last one.
    bool load(qint64 start, qint64 end)
    {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            m_failed = true;
            return false;
        }
        // Reads pattern length minus one bytes past end, capped at size: with a 5-byte pattern and
        // end 1048576 the piece runs to 1048580, so a match starting at 1048575 is whole.
        const qint64 length = std::min(m_size, end + m_pattern.size() - 1) - start;
        m_piece.resize(std::max<qint64>(0, length));
        const qint64 got = m_bytes.read(start, m_piece.data(), m_piece.size());
        if (got < 0) {
            m_failed = true;
            return false;
        }
        m_piece.resize(got); // a file cut short since: what is left
        if (m_fold) {
            const std::array<char, 256>& lower = lowerCase();
            for (char& c : m_piece)
                c = lower[uchar(c)];
        }
        return true;
    }

    void advance(qint64 bytes)
    {
        m_done += bytes;
        // Counts both passes of one search together: with size 10 MiB, three pieces give 30; the
        // callback hears only a change, and an empty text reads as 100.
        const int percent = m_size > 0 ? int(m_done * 100 / m_size) : 100;
        if (m_progress && percent != m_percent)
            m_progress(percent);
        m_percent = percent;
    }

    const TextByteSource& m_bytes;
    const qint64 m_size;
    const QByteArray m_pattern;
    const QByteArrayMatcher m_matcher;
    const bool m_fold;
    const std::atomic_bool* m_cancel;
    const std::function<void(int)>& m_progress;
    QByteArray m_piece;
    qint64 m_done = 0;
    int m_percent = -1;
    bool m_failed = false;
};

} // namespace

TextSearch::TextSearch(QObject* parent) : QObject(parent) {}

TextSearch::~TextSearch()
{
    stopWorker();
}

TextSearch::Outcome TextSearch::find(const TextByteSource& bytes, qint64 size, const Request& request,
                                     const std::atomic_bool* cancel,
                                     const std::function<void(int)>& progress)
{
    Outcome outcome;
    // The text as it is stored; a break or a character beyond Latin-1 is never in it.
    const bool hasBreak = std::any_of(request.text.cbegin(), request.text.cend(), [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator;
    });
    QByteArray pattern = request.text.toLatin1();
    // The round trip through Latin-1 changes any character beyond it, so an empty, multi-line or
    // non-Latin-1 text gives the default outcome: no match, not failed.
    if (request.text.isEmpty() || hasBreak || QString::fromLatin1(pattern) != request.text)
        return outcome;
    const bool fold = !request.matchCase;
    if (fold)
        for (char& c : pattern)
            c = lowerCase()[uchar(c)];
    outcome.length = pattern.size();

    Scan scan(bytes, size, pattern, fold, cancel, progress);
    const qint64 from = std::clamp<qint64>(request.fromByte, 0, size);
    // With size 100 and fromByte 40, forward searches [40, 100) first, then [0, 40), where a match
    // at 10 comes back marked wrapped; backward searches before 40 first, then 40 and after.
    if (!request.backward) {
        outcome.byte = scan.first(from, size);
        if (outcome.byte < 0 && !scan.failed()) {
            outcome.byte = scan.first(0, from);
            outcome.wrapped = outcome.byte >= 0;
        }
    } else {
        outcome.byte = scan.last(0, from);
        if (outcome.byte < 0 && !scan.failed()) {
            outcome.byte = scan.last(from, size);
            outcome.wrapped = outcome.byte >= 0;
        }
    }
    // A cancel or failed read is reported as failed rather than as no match, so the caller can
    // tell them apart.
    if (scan.failed()) {
        outcome.failed = true;
        outcome.byte = -1;
    }
    return outcome;
}

void TextSearch::start(const TextLines& lines, const Request& request)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Joins any earlier worker first, so at most one runs, and the run number that cancel() bumps
    // makes its queued reports stale.
    stopWorker();
    const qint64 size = lines.storedSize();
    std::shared_ptr<const TextByteSource> bytes = lines.byteSource();
    // At 4 MiB or less the search blocks and finished() is emitted before start() returns.
    if (size <= inlineBytes) {
        emit finished(find(*bytes, size, request));
        return;
    }
    const quint64 run = ++m_run;
    m_cancel = std::make_shared<std::atomic_bool>(false);
    m_running = true;
    // The worker reads the bytes and reports back through this thread's queue;
    // this object outlives it (it waits for the worker when it goes).
    m_worker = QThread::create([this, run, bytes, size, request, cancel = m_cancel] {
        const Outcome outcome = find(*bytes, size, request, cancel.get(), [this, run](int percent) {
            QMetaObject::invokeMethod(
                this, [this, run, percent] {
                    // Drops a report from a search cancelled or replaced since, as m_run has moved
                    // on or m_running is false.
                    if (run == m_run && m_running)
                        emit progressed(percent);
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this, [this, run, outcome] {
                if (run != m_run || !m_running)
                    return;
                m_running = false;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
    m_worker->start(QThread::LowPriority);
}

void TextSearch::cancel()
{
    TAVRIX_ON_OWN_THREAD(this);
    // The worker sees the flag when it loads its next piece; the bumped run number turns whatever
    // it has already queued into no-ops.
    if (m_cancel)
        *m_cancel = true;
    ++m_run;
    m_running = false;
}

void TextSearch::stopWorker()
{
    cancel();
    if (m_worker) {
        // Waiting before the delete keeps this object alive for as long as the worker's lambdas
        // may use it, which the destructor relies on.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
}
