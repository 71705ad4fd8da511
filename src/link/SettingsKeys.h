#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The sections and keys of the settings file that some program reads, in
// one table (SettingsKeys.cpp): a new setting is one line there. What the
// file holds beyond them is a typo or a setting of another program, and
// would be ignored without a word; each is named once, with the known name
// nearest to it, so "[Port]" does not quietly leave COM1 at its default.
class SettingsKeys {
public:
    // A known key; `key` "*" stands for any key of a section whose reader
    // judges its keys itself ([Units]: addresses and Expected).
    struct Known {
        const char* section;
        const char* key;
    };

    static bool isKnown(const QString& section, const QString& key);
    // One line per unknown section (its keys are not named apart) and per
    // unknown key of a known section, in the file's order of sections.
    static QStringList unknownIn(const QSettings& settings);

    // The candidate with the fewest single-letter edits to `name`, any case.
    static QString nearest(const QString& name, const QStringList& candidates);
};
