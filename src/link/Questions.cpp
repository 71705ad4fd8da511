/*
 * Lets a bus step put a question or message without waiting. post gives it a fresh id, keeps the
 * continuation under that id and emits asked. answer later takes the continuation out and runs it
 * with the reply. answerDirectly wires asked straight to a Prompter, so the reply comes inside the
 * emit.
 */
#include "Questions.h"

#include "ThreadCheck.h"

#include <utility>

Questions::Questions(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<Question>();
}

void Questions::ask(const QString& title, const QString& text, Prompter::Icon icon,
                    Continuation then)
{
    post(Question{0, title, text, icon, true, QString()}, std::move(then));
}

void Questions::tell(const QString& title, const QString& text, Continuation then,
                     const QString& action)
{
    post(Question{0, title, text, Prompter::Icon::None, false, action}, std::move(then));
}

void Questions::post(Question question, Continuation then)
{
    TAVRIX_ON_OWN_THREAD(this);
    // Ids start at 1 and grow with each question, so question ids are never reused.
    question.id = ++m_lastId;
    m_standing.insert(question.id, std::move(then));
    // A receiver on this thread may answer at once, inside the emit.
    emit asked(question);
}

void Questions::answer(int id, bool yes)
{
    TAVRIX_ON_OWN_THREAD(this);
    const auto standing = m_standing.find(id);
    if (standing == m_standing.end())
        return;
    const Continuation then = std::move(standing.value());
    // Erased before it runs, so a continuation that posts a new question, or answers this id
    // again, finds the table already updated.
    m_standing.erase(standing);
    if (then)
        then(yes);
}

bool Questions::put(Prompter& prompter, const Question& question)
{
    if (question.yesNo)
        return prompter.askYesNo(question.title, question.text, question.icon);
    if (!question.action.isEmpty())
        return prompter.showMessageOffering(question.title, question.text, question.action);
    prompter.showMessage(question.title, question.text);
    return true;
}

void Questions::answerDirectly(Prompter& prompter)
{
    // A direct connection, so the prompter answers on the emitting thread before post returns. It
    // is held by reference and must outlive this connection.
    connect(this, &Questions::asked, this,
            [this, &prompter](const Question& question) {
                answer(question.id, put(prompter, question));
            },
            Qt::DirectConnection);
}
