#pragma once

#include <QObject>
#include <QString>

class UnitTable;

// Which unit has its text window open, and what the closing of any text
// window does. The windows make, show and free the text windows; the
// bookkeeping that the reply parser reads (`windowOpen`) is kept here.
class UnitWindows : public QObject {
    Q_OBJECT
public:
    explicit UnitWindows(UnitTable& units, QObject* parent = nullptr);

    // The window of `unit` was made, its button disabled: lines go to it now.
    void windowOpened(int unit);
    // A text window closes with this caption; only "Address NN" names a unit.
    void windowClosing(const QString& caption);

    static QString captionOf(int unit);

signals:
    // The unit's button on the panel of the current range is usable again.
    void buttonEnabled(int unit);
    // The panel of the current range is shown (brought to the front if shown).
    void statusPanelShown();
    // `windowOpen` of the unit changed.
    void windowOpenChanged(int unit, bool open);

private:
    UnitTable& m_units;
};
