/*
 * Connects the board's history routes to a HistoryReader that lives on its own thread. ask
 * validates the query here, stores the caller's reply under a fresh id and queues the question to
 * the reader. The reader's answered signal comes back queued onto this object's thread, where the
 * id picks out the stored reply. Without a database no thread or reader exists, and every valid
 * question is answered 503 with the reason.
 */
#include "board/HistoryApi.h"

#include "history/HistoryReader.h"
#include "link/ThreadCheck.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrlQuery>

namespace {

QByteArray errorBody(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

} // namespace

HistoryApi::HistoryApi(const std::optional<HistoryDatabase>& database, const QString& problem, QObject* parent)
    : QObject(parent), m_problem(problem)
{
    if (!database)
        return;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("history reader"));
    m_reader = new HistoryReader(*database);
    m_reader->moveToThread(m_thread);
    // The reader (and its connection) goes on its own thread, as the thread ends.
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_reader, &HistoryReader::answered, this, &HistoryApi::answered, Qt::QueuedConnection);
    m_thread->start();
}

HistoryApi::~HistoryApi()
{
    if (m_thread) {
        m_thread->quit();
        // wait() blocks until the reader's thread has ended; that thread's finished signal is what
        // schedules the reader's deletion.
        m_thread->wait();
    }
}

bool HistoryApi::kindOf(const QString& path, HistoryAsk::Kind* kind)
{
    if (path == QLatin1String("/api/search"))
        *kind = HistoryAsk::Kind::Search;
    else if (path == QLatin1String("/api/alarms/history"))
        *kind = HistoryAsk::Kind::Alarms;
    else if (path == QLatin1String("/api/unit/timeline"))
        *kind = HistoryAsk::Kind::Timeline;
    else
        return false;
    return true;
}

void HistoryApi::ask(HistoryAsk::Kind kind, const QUrl& url, const Reply& reply)
{
    TAVRIX_ON_OWN_THREAD(this);
    HistoryAsk question;
    QString error;
    // Forms (the page's URLSearchParams) send a space as '+', a plus as %2B.
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%20")));
    // The checks run in this order, so a malformed query gets 400 even on a board without history
    // or with a full queue.
    if (!HistoryAsk::fromQuery(kind, query, QDateTime::currentMSecsSinceEpoch(), &question, &error)) {
        reply(400, errorBody(error));
        return;
    }
    if (!m_reader) {
        reply(503, errorBody(QStringLiteral("this board has no history: %1")
                                 .arg(m_problem.isEmpty() ? QStringLiteral("give it [History] Database=") : m_problem)));
        return;
    }
    if (m_waiting.size() >= maxWaiting) {
        emit boundHit(QStringLiteral("history questions waiting (%1)").arg(maxWaiting), url.path());
        reply(503, errorBody(QStringLiteral("the history is busy with other questions: try again in a moment")));
        return;
    }
    const quint64 id = m_nextId++;
    m_waiting.insert(id, reply);
    // The reader pointer and the question are captured by value, and the call runs on the reader's
    // thread. The reply itself stays here in m_waiting until its id comes back.
    QMetaObject::invokeMethod(m_reader, [reader = m_reader, id, question] { reader->ask(id, question); },
                              Qt::QueuedConnection);
}

void HistoryApi::answered(quint64 id, int status, const QByteArray& body)
{
    TAVRIX_ON_OWN_THREAD(this);
    // take() removes the entry. An id that is not waiting gives an empty function, which is not
    // called.
    const Reply reply = m_waiting.take(id);
    if (reply)
        reply(status, body);
}
