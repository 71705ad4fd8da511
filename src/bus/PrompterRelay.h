#pragma once

#include "link/Prompter.h"

#include <QObject>

// Asks the window side's prompter on the thread the relay was made on (the
// UI thread), whichever thread asks. A bus step that needs an answer waits
// for it; every such step comes while polling is already stopped (the
// settings window, a maintenance mode), so no enquiry is held up by a box.
class PrompterRelay : public Prompter {
public:
    explicit PrompterRelay(Prompter& windows);

    bool askYesNo(const QString& title, const QString& text, Icon icon) override;
    void showMessage(const QString& title, const QString& text) override;

private:
    Prompter& m_windows;
    QObject m_context; // of the UI thread
};
