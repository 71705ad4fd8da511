#include "DocumentFill.h"

#include "frmDocument.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Small enough to look at the clock often, large enough to spread the cost of a call.
constexpr qsizetype pieceBytes = 8 * 1024;
constexpr int blocksPerStep = 512;
// A slice ends this long before the poll tick is due: the repaint after it takes a moment.
constexpr int marginBeforeTickMs = 3;
// An enquiry of a few bytes is out in about 4 ms; when the poll timer stays
// off longer than this, no enquiry is going out (a maintenance mode, a stalled cycle).
constexpr int enquiryAllowanceMs = 20;

} // namespace

DocumentFill::DocumentFill(frmDocument* document, QByteArray text,
                           std::function<int()> msUntilNextPoll)
    : QObject(document), m_document(document->Text->document()), m_text(std::move(text)),
      m_msUntilNextPoll(std::move(msUntilNextPoll))
{
    // Nobody types into a file window: no undo history to keep.
    m_document->setUndoRedoEnabled(false);
    m_end = QTextCursor(m_document);
    m_nextSlice.setSingleShot(true);
    connect(&m_nextSlice, &QTimer::timeout, this, &DocumentFill::runSlice);
}

void DocumentFill::start()
{
    runSlice();
}

int DocumentFill::sliceBudgetMs()
{
    if (!m_msUntilNextPoll)
        return blindSliceMs;
    const int untilTick = m_msUntilNextPoll();
    if (untilTick > 0) {
        m_pollTimerOff.invalidate();
        return qBound(shortestSliceMs, untilTick - marginBeforeTickMs, longestSliceMs);
    }
    if (!m_pollTimerOff.isValid())
        m_pollTimerOff.start();
    return m_pollTimerOff.elapsed() < enquiryAllowanceMs ? 0 : blindSliceMs;
}

void DocumentFill::runSlice()
{
    const int budgetMs = sliceBudgetMs();
    if (budgetMs == 0) {
        // An enquiry is going out: its send events follow one another untouched.
        m_nextSlice.start(waitWhileSendingMs);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    if (!m_textIn) {
        // One change notice for the whole slice: the box re-lays its last
        // page and adjusts its scroll bar once, not once per piece.
        m_end.beginEditBlock();
        while (m_position < m_text.size() && slice.elapsed() < budgetMs)
            insertPiece();
        m_end.endEditBlock();
        if (m_position >= m_text.size())
            textComplete();
    } else {
        QTextBlock block = m_document->findBlockByNumber(m_preparedBlocks);
        while (block.isValid() && slice.elapsed() < budgetMs) {
            for (int i = 0; i < blocksPerStep && block.isValid(); ++i, ++m_preparedBlocks) {
                block.layout(); // made on first use
                block = block.next();
            }
        }
        if (!block.isValid()) {
            deleteLater();
            return;
        }
    }
    m_nextSlice.start(0);
}

void DocumentFill::finish()
{
    if (m_textIn)
        return;
    m_end.beginEditBlock();
    while (m_position < m_text.size())
        insertPiece();
    m_end.endEditBlock();
    textComplete();
}

void DocumentFill::insertPiece()
{
    qsizetype end = qMin(m_position + pieceBytes, m_text.size());
    // A CR LF split in two would make two line ends in the box.
    if (end < m_text.size() && m_text.at(end - 1) == '\r' && m_text.at(end) == '\n')
        ++end;
    // The cursor stays at the end as text goes in, also when the box is edited
    // (Cut, Paste). Moving it lays out its line, and that can cost a pass over
    // all lines: only when it is not at the end.
    if (!m_end.atEnd())
        m_end.movePosition(QTextCursor::End);
    m_end.insertText(QString::fromLatin1(m_text.constData() + m_position, end - m_position));
    m_position = end;
}

void DocumentFill::textComplete()
{
    m_textIn = true;
    m_text = QByteArray();
    m_position = 0;
    emit done();
}
