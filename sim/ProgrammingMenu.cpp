/*
 * A key-driven menu: enter resets it and draws the whole screen, and each later key moves the
 * selection, opens or edits a field, or leaves. While selecting, Up and Down wrap through the
 * items and Enter opens one. While editing, keys change a draft copy of the value, and only /X
 * writes it back. After each handled key only the body rows are redrawn, and the title and rule
 * stay as enter drew them. Leaving blanks the screen and turns the highlight off.
 */
#include "ProgrammingMenu.h"

#include "UnitClock.h"
#include "UnitScreen.h"

namespace {

const QByteArray ClockItem = "CLOCK";

// Pads with spaces or cuts to exactly width: "AB" at width 4 gives "AB  ".
QByteArray padded(const QByteArray& text, int width) {
    return text.leftJustified(width, ' ', true);
}

} // namespace

// Address 7 gives the title "UNIT 07  PROGRAMMING". The clock item has no character set, so it can
// be shown but never edited.
ProgrammingMenu::ProgrammingMenu(int address)
    : m_title("UNIT " + QByteArray::number(address).rightJustified(2, '0') + "  PROGRAMMING"),
      m_items{{"SET POINT", "21.5", "0123456789.", 5},
              {"ALARM DELAY", "030", "0123456789", 3},
              {"UNIT NAME", "HALL A", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -", 12},
              {ClockItem, QByteArray(), QByteArray(), 0}} {}

void ProgrammingMenu::enter(UnitScreen& screen, const UnitClock& clock) {
    m_active = true;
    m_editing = false;
    m_selected = 0;
    m_status = "SELECT AN ITEM";
    drawAll(screen, clock);
}

bool ProgrammingMenu::pressKey(const QByteArray& key, UnitScreen& screen,
                               const UnitClock& clock) {
    // Keys are refused while the menu is inactive, so FieldUnit logs them as ignored.
    if (!m_active)
        return false;
    // /R leaves from selecting or editing alike, drops any unsaved draft and draws nothing more.
    if (key == "/R") {
        leave(screen);
        return true;
    }
    if (m_editing)
        editKey(key);
    else
        selectKey(key);
    drawBody(screen, clock);
    return true;
}

void ProgrammingMenu::selectKey(const QByteArray& key) {
    const int count = m_items.size();
    if (key == "/U") {
        // Adding count - 1 steps back without a negative remainder: from item 0 with 4 items it
        // gives 3.
        m_selected = (m_selected + count - 1) % count;
        m_status = "SELECT AN ITEM";
    } else if (key == "/D") {
        m_selected = (m_selected + 1) % count;
        m_status = "SELECT AN ITEM";
    } else if (key == "/S") {
        openSelected();
    } else {
        // Any other key while selecting, /B and /X included, only changes the status line.
        m_status = "NOTHING TO EDIT";
    }
}

void ProgrammingMenu::editKey(const QByteArray& key) {
    // Keys other than these five leave the draft alone, but pressKey still reports them as handled
    // and redraws.
    if (key == "/U")
        cycleCharacter(1);
    else if (key == "/D")
        cycleCharacter(-1);
    else if (key == "/S")
        addCharacter();
    else if (key == "/B")
        eraseCharacter();
    else if (key == "/X")
        saveField();
}

void ProgrammingMenu::openSelected() {
    // The clock has no characters to cycle, so selecting it only reports the read.
    if (selected().characters.isEmpty()) {
        m_status = "CLOCK READ";
        return;
    }
    m_editing = true;
    m_draft = selected().value;
    m_status = "EDIT " + selected().label;
}

void ProgrammingMenu::cycleCharacter(int step) {
    const QByteArray& chars = selected().characters;
    // An empty draft gets the set's first character rather than a change.
    if (m_draft.isEmpty()) {
        m_draft = chars.left(1);
        return;
    }
    // Only the last character changes, and one missing from the set counts as the first. With
    // "0123456789." and step -1 from '0', (0 - 1 + 11) % 11 = 10 gives '.'.
    const int at = qMax(0, chars.indexOf(m_draft.back()));
    m_draft.back() = chars.at((at + step + chars.size()) % chars.size());
}

void ProgrammingMenu::addCharacter() {
    // A new character always starts as the set's first; for "SET POINT" the draft stops growing at
    // 5 characters.
    if (m_draft.size() < selected().maxLength)
        m_draft += selected().characters.at(0);
    else
        m_status = "FIELD FULL";
}

void ProgrammingMenu::eraseCharacter() {
    m_draft.chop(1);
}

void ProgrammingMenu::saveField() {
    // Whatever the draft holds, even nothing, becomes the value.
    selected().value = m_draft;
    m_editing = false;
    m_status = "SAVED " + selected().label;
}

// Leaving clears the display and the highlight, which the console's terminal
// would otherwise carry into its next maintenance session.
void ProgrammingMenu::leave(UnitScreen& screen) {
    m_active = false;
    m_editing = false;
    screen.clear();
    screen.setHighlight(false);
}

// Title and rule are drawn only here; drawBody alone never touches rows 1 and 2.
void ProgrammingMenu::drawAll(UnitScreen& screen, const UnitClock& clock) const {
    screen.clear();
    drawRow(screen, TitleRow, m_title, false);
    drawRow(screen, TitleRow + 1, QByteArray(UnitScreen::Columns, '-'), false);
    drawBody(screen, clock);
}

void ProgrammingMenu::drawBody(UnitScreen& screen, const UnitClock& clock) const {
    for (int i = 0; i < m_items.size(); ++i)
        drawItem(screen, i, clock);
    drawRow(screen, StatusRow, m_status, false);
    drawRow(screen, HelpRow,
            m_editing ? "UP/DOWN CHANGE ENTER ADD ERASE SAVE"
                      : "UP/DOWN MOVE  ENTER SELECT  RESET EXIT",
            false);
    // The prompt's ">" is the terminal's end of printing.
    drawRow(screen, PromptRow, padded(m_editing ? "EDIT" : "MENU", UnitScreen::Columns - 1) + '>',
            false);
}

void ProgrammingMenu::drawItem(UnitScreen& screen, int index, const UnitClock& clock) const {
    const int row = FirstItemRow + index;
    // While editing, the selected row shows the draft instead of the stored value.
    if (m_editing && index == m_selected) {
        drawEditedItem(screen, row);
        return;
    }
    // A leading space plus the label padded to 13 columns puts the value at ValueColumn 14.
    // drawRow then pads the whole row to the screen width.
    const QByteArray text = ' ' + padded(m_items.at(index).label, ValueColumn - 1) +
                            itemValue(index, clock);
    drawRow(screen, row, text, index == m_selected);
}

// The draft is highlighted; the "@" behind it shows as "+" and ends the
// highlight, which marks where the next character goes.
void ProgrammingMenu::drawEditedItem(UnitScreen& screen, int row) const {
    // The label is drawn without highlight before the highlight is switched on for the draft.
    drawRow(screen, row, ' ' + padded(selected().label, ValueColumn - 1), false);
    screen.setHighlight(true);
    screen.moveTo(row, ValueColumn);
    // Blanks fill the row after the draft and the '@'. qMax keeps their count at zero once the
    // draft reaches the edge.
    screen.print(m_draft + '@' +
                 QByteArray(qMax(0, UnitScreen::Columns - ValueColumn - m_draft.size() - 1), ' '));
}

void ProgrammingMenu::drawRow(UnitScreen& screen, int row, const QByteArray& text,
                              bool highlighted) {
    // The highlight is set for every row, so no row inherits the state left by the row before.
    screen.setHighlight(highlighted);
    screen.moveTo(row, 0);
    screen.print(padded(text, UnitScreen::Columns));
}

QByteArray ProgrammingMenu::itemValue(int index, const UnitClock& clock) const {
    // The clock's text is taken from the clock at each draw, not from the item's stored value.
    if (m_items.at(index).label == ClockItem)
        return clock.now().toString("dd/MM/yy hh:mm:ss").toLatin1();
    return m_items.at(index).value;
}
