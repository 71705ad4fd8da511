#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class Scenario;

// Reads a scenario script, one directive per line, into a Scenario:
//   unit A [lines every S [from S] 'TEXT']
//   alarm A at S for S [every S] ['RAISED LINE' ['CLEARED LINE']]
//   silent A [from S [for S | for N polls]]
//   damage A KIND every N | damage A KIND at S
//   seed N
// "#" starts a comment; texts are in single or double quotes.
class ScriptParser {
public:
    explicit ScriptParser(Scenario& scenario);

    bool parseFile(const QString& path, QString* error);
    bool parseText(const QByteArray& text, QString* error);

    static QByteArray helpText();

private:
    using Words = QList<QByteArray>;

    bool parseLine(const QByteArray& line, QString* error);
    bool unitDirective(const Words& w, QString* error);
    bool alarmDirective(const Words& w, QString* error);
    bool silentDirective(const Words& w, QString* error);
    bool damageDirective(const Words& w, QString* error);
    bool seedDirective(const Words& w, QString* error);

    static bool split(const QByteArray& line, Words* words, QString* error);

    Scenario& m_scenario;
};
