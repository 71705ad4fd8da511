#pragma once

#include <QString>

#include <functional>

class HistoryStore;

// Takes a bus master's day files into the history: under the log root, each
// day folder mm-dd-yyyy with its units' AddressNN.txt and its Journal.txt.
// A file already taken in at its size is passed over (the `imports` table);
// one that grew since is read again and only its new lines go in (the
// unique keys of a file's lines). A file or folder that cannot be used is
// said and passed over; nothing stops the rest.
class HistoryImport {
public:
    // A file over this is refused (a day of a saturated bus is about 150 MB).
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;

    struct Summary {
        int files = 0;      // read
        int skipped = 0;    // already in at their size
        int refused = 0;    // could not be used
        qint64 lines = 0;   // new unit lines
        qint64 journal = 0; // new journal lines
    };

    HistoryImport(HistoryStore& store, std::function<void(const QString&)> say);
    // False when nothing could be done at all (the root, the database).
    bool run(const QString& logRoot, const QString& bus, Summary* summary);

private:
    bool importFile(int bus, const QString& path, const QString& dayFolder, Summary* summary);

    HistoryStore& m_store;
    std::function<void(const QString&)> m_say;
};
