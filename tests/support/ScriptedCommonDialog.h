#pragma once

#include "ui/CommonDialog.h"

#include <QList>
#include <QString>

#include <optional>

// The common dialog control without a person: each dialog takes the next
// queued answer (a path or a copy count; nullopt cancels; cancel when none is
// queued) and records the settings it was shown with.
class ScriptedCommonDialog : public CommonDialog {
public:
    struct Shown {
        QString fileName;
        QString filter;
        int filterIndex;
        bool cancelError;
    };

    QList<std::optional<QString>> openAnswers;
    QList<std::optional<int>> printerAnswers;
    QList<Shown> openShown;
    QList<Shown> printerShown;

protected:
    bool runOpenDialog() override
    {
        openShown << Shown{fileName(), filter(), filterIndex(), cancelError()};
        const std::optional<QString> answer = openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
        if (answer)
            setFileName(*answer);
        return answer.has_value();
    }
    bool runPrinterDialog() override
    {
        printerShown << Shown{fileName(), filter(), filterIndex(), cancelError()};
        const std::optional<int> answer = printerAnswers.isEmpty() ? std::nullopt : printerAnswers.takeFirst();
        if (answer)
            setCopies(*answer);
        return answer.has_value();
    }
};
