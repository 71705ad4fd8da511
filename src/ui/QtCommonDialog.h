#pragma once

#include "CommonDialog.h"

#include <functional>

class QtDocumentPrinter;
class QWidget;

// The common dialog control on Qt's own dialogs: QFileDialog for Open,
// QPrintDialog for the printer, which it sets up for the printer object.
class QtCommonDialog : public CommonDialog {
public:
    QtCommonDialog(QtDocumentPrinter& printer, std::function<QWidget*()> owner);

protected:
    bool runOpenDialog() override;
    bool runPrinterDialog() override;

private:
    QtDocumentPrinter& m_printer;
    std::function<QWidget*()> m_owner;
};
