#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

// "Shelve Alarms": for how long (a few choices up to the longest shelf) and
// why; OK only once a reason is written. The dialog only asks: the alarm
// book gives the shelf.
class ShelveDialog : public QDialog {
    Q_OBJECT
public:
    // `units` names the units to shelve, as the operator knows them.
    explicit ShelveDialog(const QString& units, QWidget* parent = nullptr);

    int minutes() const;
    QString reason() const;

    QComboBox* cboDuration;
    QLineEdit* txtReason;
    QDialogButtonBox* buttons;

private:
    void updateOk();
};
