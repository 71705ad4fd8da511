#pragma once

#include "maintenance/TerminalScreen.h"

#include <QPalette>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class RemoteKeyboard;
class TerminalScreenCopy;
struct RemoteKeyboardView;

// The remote keyboard window: the unit's 11 x 41 character screen, the key
// buttons and the address lists. It draws what the terminal parser sends it,
// shows the remote keyboard's state and forwards clicks to it, each with the
// visit it is shown for; whether it exists or shows is not its own choice.
class frmRemote : public QWidget, public TerminalScreen {
    Q_OBJECT
public:
    using CellRow = std::array<QLabel*, TerminalScreen::Columns>;

    // `keyboard` lives on the bus thread: the window only forwards to it and
    // listens to it; `shown` is what it shows until the keyboard says more.
    frmRemote(RemoteKeyboard& keyboard, const RemoteKeyboardView& shown,
              QWidget* parent = nullptr);

    // The keyboard's visit this window shows; its commands carry it.
    void setVisit(int visit) { m_visit = visit; }
    int visit() const { return m_visit; }
    // Every cell as drawn so far, also before the window existed.
    void showScreen(const TerminalScreenCopy& screen);

    // What the keyboard says of itself; the window shows it.
    void showAddressList(bool wide);
    void showAddressSelected(int index);
    void showProgrammingKeysEnabled(bool enabled);

    // The screen rows, top to bottom; the index is the column.
    CellRow Line1, Line2, Line3, Line4, Line5, Line6, Line7, Line8, Line9, Line10, Line11;
    std::array<QPushButton*, 7> CmdPRG;
    QLabel* Label1;
    QComboBox* Combo64;
    QComboBox* combo32;

    // The cell of a row 1..11 and a column 0..40; none off the screen.
    QLabel* cell(int row, int column) const;
    bool isHighlighted(int row, int column) const;

    void putCell(int row, int column, char character, bool highlight) override;
    void clearScreenText() override;
    void clearScreenBackground() override;
    void resetTerminalFont() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createScreen();
    void createKeys();
    void createAddressLists();
    void setCellBackground(int row, int column, bool highlight);

    RemoteKeyboard& m_keyboard;
    int m_visit = 0;
    bool m_wideAddressList = true;
    std::array<CellRow*, TerminalScreen::Rows> m_rows;
    // The background each cell shows now, so a redraw only repaints what changed.
    std::array<bool, TerminalScreen::Rows * TerminalScreen::Columns> m_highlighted{};
    QPalette m_plainPalette;
    QPalette m_highlightPalette;
};
