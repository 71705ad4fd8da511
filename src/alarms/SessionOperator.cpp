/*
 * Decides once per session whose name an acknowledgement records. It keeps the first non-empty
 * answer to the prompt, or the login when the site does not ask.
 */
#include "SessionOperator.h"

#include "SiteUnits.h"

#include "link/Prompter.h"

SessionOperator::SessionOperator(Prompter& prompter, const QString& title, const QString& login,
                                 bool ask)
    : m_prompter(prompter), m_title(title), m_login(login), m_ask(ask)
{
}

QString SessionOperator::question()
{
    return QStringLiteral("Operator name (recorded with your acknowledgements until the console "
                          "closes):");
}

QString SessionOperator::who()
{
    if (!m_ask)
        return m_login;
    if (!m_name.isEmpty())
        return m_name;
    // The prompter is asked only while no name has been kept.
    const std::optional<QString> answer = m_prompter.askText(m_title, question(), maxNameLength);
    // A person's text: one line, no control characters, bounded.
    m_name = SiteUnits::cleanName(answer.value_or(QString()).left(4 * maxNameLength)).left(maxNameLength);
    return m_name;
}
