/*
 * Builds the HistoryQuery on the reader's own thread at the first question, then answers each
 * question and emits its status and compact JSON body with the caller's id.
 */
#include "history/HistoryReader.h"

#include "history/HistoryQuery.h"
#include "link/ThreadCheck.h"

#include <QJsonDocument>

HistoryReader::HistoryReader(const HistoryDatabase& database) : m_database(database) {}

HistoryReader::~HistoryReader() = default;

void HistoryReader::ask(quint64 id, const HistoryAsk& ask)
{
    TAVRIX_ON_OWN_THREAD(this);
    if (!m_query)
        m_query = std::make_unique<HistoryQuery>(m_database);
    const HistoryQuery::Answer answer = m_query->answer(ask);
    emit answered(id, answer.status, QJsonDocument(answer.body).toJson(QJsonDocument::Compact));
}
