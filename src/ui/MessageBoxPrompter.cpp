/*
 * Puts the prompter's questions and messages to the user as modal Qt dialogs, each built on the
 * stack, run with exec() and destroyed when the method returns. Each method first checks that it
 * runs on the application's main thread and stops the process otherwise. It then sets the box to
 * stay on top and be application-modal before it waits for an answer.
 */
#include "MessageBoxPrompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace {

// A box is the UI thread's alone: the bus never waits for a person.
void checkOnUiThread()
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        qFatal("A message box was asked for off the UI thread");
}

// On top of every window when it appears: a window shown by a queued signal
// meanwhile (a status panel) must not cover the question.
void bringToTop(QMessageBox& box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
}

} // namespace

bool MessageBoxPrompter::askYesNo(const QString& title, const QString& text, Icon icon)
{
    checkOnUiThread();
    QMessageBox box(icon == Icon::Question ? QMessageBox::Question : QMessageBox::NoIcon, title,
                    text, QMessageBox::Yes | QMessageBox::No);
    // Enter takes Yes, but only Yes returns true; closing the box in any other way counts as No.
    box.setDefaultButton(QMessageBox::Yes);
    bringToTop(box);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxPrompter::showMessage(const QString& title, const QString& text)
{
    checkOnUiThread();
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    bringToTop(box);
    box.exec();
}

bool MessageBoxPrompter::showMessageOffering(const QString& title, const QString& text,
                                             const QString& action)
{
    checkOnUiThread();
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    QPushButton* offered = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    bringToTop(box);
    box.exec();
    // True only when the extra action button closed the box; Ok, Escape or the close button give
    // false.
    return box.clickedButton() == offered;
}

std::optional<QString> MessageBoxPrompter::askText(const QString& title, const QString& label,
                                                   int maxLength)
{
    checkOnUiThread();
    QInputDialog dialog;
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    // The line edit is looked up among the dialog's children; if none is found, typing is not
    // limited, but the cut on return still keeps the limit.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMaxLength(maxLength);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Cancel or a closed dialog gives nullopt rather than an empty string, so an empty accepted
    // answer can be told apart from no answer.
    return dialog.textValue().left(maxLength);
}
