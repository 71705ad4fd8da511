#pragma once

#include "link/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Answers every question with the next queued answer (Yes when none is queued)
// and records what was asked. `whileAsking` runs while a question stands,
// `whileShowing` while a message does, as the events of a modal box's own
// loop would.
class RecordingPrompter : public Prompter {
public:
    struct Prompt {
        QString title;
        QString text;
        Icon icon;
        bool question;
    };

    bool askYesNo(const QString& title, const QString& text, Icon icon) override
    {
        prompts << Prompt{title, text, icon, true};
        if (whileAsking)
            whileAsking();
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void showMessage(const QString& title, const QString& text) override
    {
        prompts << Prompt{title, text, Icon::None, false};
        if (whileShowing)
            whileShowing();
    }
    // Records the offer; takes it when `takeOffers` says so.
    bool showMessageOffering(const QString& title, const QString& text,
                             const QString& action) override
    {
        prompts << Prompt{title, text, Icon::None, false};
        offers << action;
        return takeOffers;
    }

    // The next queued text (nullopt: cancelled; cancelled when none is queued).
    std::optional<QString> askText(const QString& title, const QString& label, int maxLength) override
    {
        prompts << Prompt{title, label, Icon::None, true};
        textLimits << maxLength;
        return textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
    }

    QList<bool> answers;
    QList<std::optional<QString>> textAnswers;
    QList<int> textLimits;
    std::function<void()> whileAsking;
    std::function<void()> whileShowing;
    QList<Prompt> prompts;
    QStringList offers;
    bool takeOffers = false;
};
