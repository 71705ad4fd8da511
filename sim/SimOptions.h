#pragma once

#include "Scenario.h"
#include "SimSettings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The command line: settings, and the scenario built from the built-in demo or
// a script, then --units, --alarm, --silent and --damage on top.
class SimOptions {
public:
    bool parse(const QStringList& arguments, QString* error);

    bool helpRequested() const { return m_help; }
    bool versionRequested() const { return m_version; }
    const SimSettings& settings() const { return m_settings; }
    const Scenario& scenario() const { return m_scenario; }

    static QByteArray helpText();
    static QByteArray versionText();

private:
    using Option = QPair<QString, QString>;

    bool collect(const QStringList& arguments, QString* error);
    bool applySetting(const Option& option, QString* error);
    bool buildScenario(QString* error);
    bool addUnits(const QString& list, QString* error);
    bool addAlarm(const QString& option, QString* error);
    bool addSilent(const QString& list, QString* error);
    bool addDamage(const QString& option, QString* error);
    bool setPieceRange(const QString& range, QString* error);

    QList<Option> m_options; // in command-line order
    bool m_help = false;
    bool m_version = false;
    bool m_seedGiven = false;
    double m_lineEvery = 10.0;
    QString m_script;
    SimSettings m_settings;
    Scenario m_scenario;
};
