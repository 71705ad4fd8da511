/*
 * Builds the shelve dialog: a duration combo box whose items carry their minutes as item data, a
 * reason line edit, and OK and Cancel buttons. OK stays disabled until the cleaned reason is not
 * empty, and this is checked again on each edit. After exec(), the caller reads the choice back
 * through minutes() and reason().
 */
#include "ShelveDialog.h"

#include "alarms/AlarmShelf.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ShelveDialog::ShelveDialog(const QString& units, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Shelve Alarms"));
    cboDuration = new QComboBox(this);
    const std::pair<const char*, int> choices[] = {{"15 minutes", 15}, {"30 minutes", 30},
                                                   {"1 hour", 60},     {"2 hours", 120},
                                                   {"4 hours", 240},   {"8 hours", 480}};
    for (const auto& [text, minutes] : choices) {
        // Choices longer than AlarmShelf::maxMinutes are left out, so the list never offers more
        // than the longest shelf.
        if (minutes <= AlarmShelf::maxMinutes)
            cboDuration->addItem(QString::fromLatin1(text), minutes);
    }
    // Starts on the second choice, 30 minutes, as long as maxMinutes keeps it.
    cboDuration->setCurrentIndex(1);
    txtReason = new QLineEdit(this);
    txtReason->setMaxLength(AlarmShelf::maxReasonLength);
    txtReason->setPlaceholderText(QStringLiteral("Why, for the journal (required)"));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(txtReason, &QLineEdit::textChanged, this, &ShelveDialog::updateOk);

    auto* heading = new QLabel(QStringLiteral("No beep and no notification for the alarms of %1 "
                                              "until the time is up or they are unshelved.")
                                   .arg(units),
                               this);
    heading->setWordWrap(true);
    // Plain text, because the units' names go into the heading as they are and must not be read as
    // markup.
    heading->setTextFormat(Qt::PlainText);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&For:"), cboDuration);
    form->addRow(QStringLiteral("&Reason:"), txtReason);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Run once at the end so that OK starts disabled for the empty reason; textChanged only fires
    // on later edits.
    updateOk();
}

int ShelveDialog::minutes() const
{
    // The minutes stored as the current item's data, for example 60 for "1 hour".
    return cboDuration->currentData().toInt();
}

QString ShelveDialog::reason() const
{
    return AlarmShelf::cleanReason(txtReason->text());
}

void ShelveDialog::updateOk()
{
    // Checks the same cleaned text that reason() returns, so OK is enabled only when something
    // would actually be handed on.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!reason().isEmpty());
}
