/*
 * Declares the Prompter that answers through real message boxes; each of its four overrides blocks
 * on a modal dialog on the UI thread.
 */
#pragma once

#include "link/Prompter.h"

// Questions and messages as real message boxes.
class MessageBoxPrompter : public Prompter {
public:
    bool askYesNo(const QString& title, const QString& text, Icon icon) override;
    void showMessage(const QString& title, const QString& text) override;
    bool showMessageOffering(const QString& title, const QString& text,
                             const QString& action) override;
    std::optional<QString> askText(const QString& title, const QString& label, int maxLength) override;
};
