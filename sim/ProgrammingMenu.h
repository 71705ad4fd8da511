#pragma once

#include "MenuItem.h"

#include <QByteArray>
#include <QVector>

class UnitClock;
class UnitScreen;

// The unit's front-panel programming mode, worked through the remote keyboard:
// a small menu whose selected line is highlighted, fields edited character by
// character, everything drawn on the unit's screen.
class ProgrammingMenu {
public:
    explicit ProgrammingMenu(int address);

    bool isActive() const { return m_active; }

    void enter(UnitScreen& screen, const UnitClock& clock);
    // Handles "/U", "/D", "/S", "/B", "/X", "/R"; false when the key means nothing now.
    bool pressKey(const QByteArray& key, UnitScreen& screen, const UnitClock& clock);

private:
    void selectKey(const QByteArray& key);
    void editKey(const QByteArray& key);
    void openSelected();
    void cycleCharacter(int step);
    void addCharacter();
    void eraseCharacter();
    void saveField();
    void leave(UnitScreen& screen);

    void drawAll(UnitScreen& screen, const UnitClock& clock) const;
    void drawBody(UnitScreen& screen, const UnitClock& clock) const;
    void drawItem(UnitScreen& screen, int index, const UnitClock& clock) const;
    void drawEditedItem(UnitScreen& screen, int row) const;
    static void drawRow(UnitScreen& screen, int row, const QByteArray& text, bool highlighted);

    QByteArray itemValue(int index, const UnitClock& clock) const;
    MenuItem& selected() { return m_items[m_selected]; }
    const MenuItem& selected() const { return m_items.at(m_selected); }

    static constexpr int TitleRow = 1;
    static constexpr int FirstItemRow = 3;
    static constexpr int StatusRow = 8;
    static constexpr int HelpRow = 10;
    static constexpr int PromptRow = 11;
    static constexpr int ValueColumn = 14;

    QByteArray m_title;
    QVector<MenuItem> m_items;
    int m_selected = 0;
    bool m_active = false;
    bool m_editing = false;
    QByteArray m_draft;
    QByteArray m_status;
};
