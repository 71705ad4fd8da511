#pragma once

#include "history/HistoryAsk.h"
#include "history/HistoryDatabase.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class HistoryQuery;

// The history's reader on a thread of its own: it takes questions one after
// the other and answers each with a JSON body. Its HistoryQuery (and the
// database connection in it) is made, used and destroyed on that thread only;
// questions come in and answers go out as copies in queued calls.
class HistoryReader : public QObject {
    Q_OBJECT
public:
    explicit HistoryReader(const HistoryDatabase& database);
    ~HistoryReader() override;

    // Answers `ask` with answered(id, ...). Call it queued, from any thread.
    void ask(quint64 id, const HistoryAsk& ask);

signals:
    void answered(quint64 id, int status, const QByteArray& body);

private:
    HistoryDatabase m_database;
    std::unique_ptr<HistoryQuery> m_query;
};
