#pragma once

#include <QString>

#include <optional>

// Modal questions and messages go through this one interface, so the core never
// opens a box itself and tests can answer without a person.
class Prompter {
public:
    enum class Icon { None, Question };

    virtual ~Prompter() = default;

    // A Yes/No question; Yes is the default button. True when answered Yes.
    virtual bool askYesNo(const QString& title, const QString& text, Icon icon) = 0;
    // A message with only an OK button.
    virtual void showMessage(const QString& title, const QString& text) = 0;
    // A message with OK and a button `action` that offers a way out; true
    // when that button was pressed. Where none can be offered, only the message.
    virtual bool showMessageOffering(const QString& title, const QString& text,
                                     const QString& action)
    {
        Q_UNUSED(action);
        showMessage(title, text);
        return false;
    }
    // A line of text, at most `maxLength` characters; nothing when cancelled.
    // Where none can be asked, nothing.
    virtual std::optional<QString> askText(const QString& title, const QString& label, int maxLength)
    {
        Q_UNUSED(title);
        Q_UNUSED(label);
        Q_UNUSED(maxLength);
        return std::nullopt;
    }
};
