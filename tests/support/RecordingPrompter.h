#pragma once

#include "link/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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

    QList<bool> answers;
    std::function<void()> whileAsking;
    std::function<void()> whileShowing;
    QList<Prompt> prompts;
    QStringList offers;
    bool takeOffers = false;
};
