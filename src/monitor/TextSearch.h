#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class TextByteSource;
class TextLines;

// Finds a piece of text in a text window's text: forward from a place or
// back from it, round the end when it is not found before, ignoring case by
// default (Latin-1 letters, as the text is shown). A line break is never part
// of what is looked for. A small text is searched at once; a large one (a day's
// log file) on a worker thread, with progress, and the search can be cancelled.
//
// Results are stored bytes (TextLines::storedSize()); the window maps them to
// positions with its lines, which must not have been edited since the start.
class TextSearch : public QObject {
    Q_OBJECT
public:
    // Texts up to this size are searched on the caller's thread.
    static constexpr qint64 inlineBytes = 4 << 20;

    struct Request {
        QString text;
        bool matchCase = false;
        bool backward = false;
        // Forward: the first match starting here or later; backward: the last
        // match starting before here. Then round the end.
        qint64 fromByte = 0;
    };
    struct Outcome {
        qint64 byte = -1; // the match's first stored byte; -1: none
        qint64 length = 0;
        bool wrapped = false; // found only after going round the end
        bool failed = false;  // a read failed or the search was cancelled
    };

    explicit TextSearch(QObject* parent = nullptr);
    ~TextSearch() override;

    // Searches the lines' stored bytes. Emits finished() before returning for
    // a small text, later for a large one.
    void start(const TextLines& lines, const Request& request);
    // Stops a running search; finished() does not come for it.
    void cancel();
    bool isRunning() const { return m_running; }

    // The whole search on any thread: `size` stored bytes read through the
    // source, `progress` told the percentage done, `cancel` looked at
    // between pieces.
    static Outcome find(const TextByteSource& bytes, qint64 size, const Request& request,
                        const std::atomic_bool* cancel = nullptr,
                        const std::function<void(int)>& progress = {});

signals:
    void progressed(int percent);
    void finished(const TextSearch::Outcome& outcome);

private:
    void stopWorker();

    QThread* m_worker = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_run = 0;
    bool m_running = false;
};

Q_DECLARE_METATYPE(TextSearch::Outcome)
