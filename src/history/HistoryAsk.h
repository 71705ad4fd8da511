#pragma once

#include <QString>
#include <QStringList>
#include <QUrlQuery>

// One question to the site history, checked and bounded: what the board's
// /api/search, /api/alarms/history and /api/unit/timeline were asked, in the
// form HistoryQuery answers. Times are milliseconds since 1970 UTC.
struct HistoryAsk {
    enum class Kind { Search, Alarms, Timeline };

    // Bounds of what one question may cost.
    static constexpr int maxWordsText = 200;
    static constexpr int maxWords = 16;
    static constexpr int maxBusText = 200;
    static constexpr qint64 maxRangeMs = 366LL * 86400000;
    static constexpr qint64 defaultRangeMs = 30LL * 86400000;
    static constexpr int maxSearchLimit = 100;
    static constexpr int defaultSearchLimit = 20;
    static constexpr int maxAlarmLimit = 500;
    static constexpr int defaultAlarmLimit = 100;
    static constexpr int maxContext = 5;
    static constexpr int defaultContext = 2;

    Kind kind = Kind::Search;
    QStringList words;       // search: every one must be in the line
    QString bus;             // a bus's prefix; empty: every bus (not for a timeline)
    int unit = -1;           // 0..63; -1: every unit (not for a timeline)
    qint64 fromMs = 0;       // the range [from, to)
    qint64 toMs = 0;
    int limit = 0;           // search: matches, alarms: occurrences
    int context = 0;         // search: lines of the same unit before and after a match
    // Paging, newest first: only what sorts before (at, id) of the last one shown.
    bool paged = false;
    qint64 beforeAt = 0;
    qint64 beforeId = 0;
    bool longSpan = false;   // timeline: the last 30 days instead of 24 hours

    // The question the query's parameters make at `nowMs`; false with a
    // message for the asker when a parameter is missing, unknown, given
    // twice or out of its bounds.
    static bool fromQuery(Kind kind, const QUrlQuery& query, qint64 nowMs, HistoryAsk* ask, QString* error);
    // The cursor text of an (at, id) pair, as `before` takes it back.
    static QString cursor(qint64 at, qint64 id);
};
