#pragma once

#include "Prompter.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// A question the bus puts to the operator, or a message it must read.
struct Question {
    int id = 0;
    QString title;
    QString text;
    Prompter::Icon icon = Prompter::Icon::None;
    bool yesNo = true; // false: a message with only OK
    // A message's second button, a way out the operator may take (empty: none).
    QString action;
};
Q_DECLARE_METATYPE(Question)

// Where a bus step that needs an answer is split. The step asks and returns;
// the bus goes on with its other work (polling, received bytes) while the
// question stands; what follows the question in the step runs when the
// answer comes back as a command. Nothing of the bus ever waits for a person.
class Questions : public QObject {
    Q_OBJECT
public:
    using Continuation = std::function<void(bool yes)>;

    explicit Questions(QObject* parent = nullptr);

    // Posts a Yes/No question; `then` runs with the answer.
    void ask(const QString& title, const QString& text, Prompter::Icon icon, Continuation then);
    // Posts a message; `then` runs once it has been read, with true when the
    // operator took the offered `action` (a second button) instead of OK.
    void tell(const QString& title, const QString& text, Continuation then,
              const QString& action = QString());

    // The operator's answer to question `id`. An unknown id (already answered) is ignored.
    void answer(int id, bool yes);

    bool isStanding() const { return !m_standing.isEmpty(); }

    // Where nobody sits between the bus and the answer (the logger, tests of
    // the core alone): every question is answered at once by `prompter`.
    void answerDirectly(Prompter& prompter);
    // What `prompter` answers to `question`: Yes or No; for a message, true
    // when its offered action was taken, and true for a plain message.
    static bool put(Prompter& prompter, const Question& question);

signals:
    void asked(const Question& question);

private:
    void post(Question question, Continuation then);

    int m_lastId = 0;
    QHash<int, Continuation> m_standing;
};
