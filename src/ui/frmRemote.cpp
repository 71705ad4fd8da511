/*
 * Builds the remote keyboard window as a grid of character cells, seven key buttons and two
 * address lists stacked in one place, then shows the starting state it was given. Key clicks and
 * list picks are not acted on here: each is posted with postTo to the RemoteKeyboard on its
 * thread, together with the visit number current at the click. The TerminalScreen overrides draw
 * into the cells. m_highlighted mirrors each cell's background, so a palette is set only when a
 * background really changes. Closing the window becomes a request to the keyboard rather than a
 * close.
 */
#include "frmRemote.h"

#include "link/ThreadCheck.h"

#include "Layout.h"
#include "maintenance/RemoteKeyboard.h"
#include "maintenance/TerminalScreenCopy.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Cells are designed at 18 points; the window's load sets them to 12.
constexpr double designedCellPointSize = 18;
// resetTerminalFont applies this size to every cell after creation. The cells are built with the
// bold designed-size font and end at 12 points, keeping the face and the bold weight from
// createScreen.
constexpr double cellPointSize = 12;

} // namespace

// m_rows lists Line1 to Line11 in order, so m_rows[row - 1] is screen row `row`; cell(),
// isHighlighted() and the loops all rely on that order.
frmRemote::frmRemote(RemoteKeyboard& keyboard, const RemoteKeyboardView& shown, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_keyboard(keyboard),
      m_rows{&Line1, &Line2, &Line3, &Line4, &Line5, &Line6, &Line7, &Line8, &Line9, &Line10,
             &Line11}
{
    setObjectName(QStringLiteral("frmRemote"));
    setWindowTitle(QStringLiteral("Remote Keyboard"));
    setFixedSize(Layout::size(10410, 5730));
    // The classic default face: the lists were sized for it.
    setFont(Layout::font(QStringLiteral("MS Sans Serif"), 8.25));

    // The controls must exist before the show calls below, which reach into CmdPRG, Combo64 and
    // combo32.
    createScreen();
    createKeys();
    createAddressLists();

    showProgrammingKeysEnabled(shown.programmingKeysEnabled);
    // Must run before showAddressSelected, which picks its list by the m_wideAddressList flag set
    // here.
    showAddressList(shown.wideAddressList);
    showAddressSelected(shown.selectedAddressIndex);

    // Runs last so the 12-point size replaces the designed size createScreen gave every cell.
    resetTerminalFont();
}

void frmRemote::createScreen()
{
    // The button face of the cells is the system's, whatever the style says a label is.
    m_plainPalette = palette();
    // Cells fill their background from the Window role (autoFillBackground), so copying the Button
    // colour into it gives plain cells the button face.
    m_plainPalette.setColor(QPalette::Window, palette().color(QPalette::Button));
    m_highlightPalette = palette();
    // A highlighted cell differs only in a white Window colour; setCellBackground swaps between
    // these two palettes.
    m_highlightPalette.setColor(QPalette::Window, Qt::white);

    const QFont designedFont = Layout::font(QStringLiteral("Arial"), designedCellPointSize, true);
    for (int row = 1; row <= Rows; ++row) {
        CellRow& line = *m_rows[row - 1];
        for (int column = 0; column < Columns; ++column) {
            auto* label = new QLabel(this);
            label->setObjectName(QStringLiteral("Line%1_%2").arg(row).arg(column));
            // Cells step 240 across and 360 down. Column 0 of row 1 sits at (360, 120), and column
            // 40 at 360 + 240 × 40 = 9960, whose right edge 10185 is inside the window width
            // 10410. Row 11 starts at 120 + 3600 = 3720 and ends at 4065, above the first key at
            // 4200.
            label->setGeometry(Layout::rect(360 + 240 * column, 120 + 360 * (row - 1), 225, 345));
            // Plain text keeps a single character such as '<' from being read as rich-text markup.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setFont(designedFont);
            label->setAutoFillBackground(true);
            label->setPalette(m_plainPalette);
            line[column] = label;
        }
    }
}

void frmRemote::createKeys()
{
    struct KeyButton {
        const char* caption;
        int left, top;
    };
    // A button's position in this table is the key index passed to pressKey, and the table must
    // hold at least CmdPRG.size() entries; it holds exactly seven.
    static const KeyButton keys[] = {
        {"Programming", 240, 4200}, {"Up", 240, 4680},    {"Down", 2400, 4680},
        {"Enter", 4560, 4680},      {"Reset", 4560, 5160}, {"Erase character", 240, 5160},
        {"Save String input", 2400, 5160}};
    const QFont font = Layout::font(QStringLiteral("Arial"), 9.75, true);
    for (int index = 0; index < int(CmdPRG.size()); ++index) {
        auto* button = new QPushButton(QString::fromLatin1(keys[index].caption), this);
        button->setObjectName(QStringLiteral("CmdPRG_%1").arg(index));
        button->setGeometry(Layout::rect(keys[index].left, keys[index].top, 2000, 375));
        button->setFont(font);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, keyboard = &m_keyboard, index] {
            // m_visit is copied when the click happens, so the command carries the visit shown at
            // that moment even if setVisit changes before the bus thread runs it.
            postTo(keyboard, [keyboard, visit = m_visit, index] { keyboard->pressKey(visit, index); });
        });
        CmdPRG[index] = button;
    }
}

void frmRemote::createAddressLists()
{
    Label1 = new QLabel(QStringLiteral("Select Address:"), this);
    Label1->setGeometry(Layout::rect(6480, 4320, 1695, 255));
    Label1->setFont(Layout::font(QStringLiteral("Tahoma"), 9.75, true));

    // The two lists lie on top of each other; the address range picks one.
    Combo64 = new QComboBox(this);
    combo32 = new QComboBox(this);
    // Both lists get the same geometry; showAddressList decides which one is visible.
    for (QComboBox* list : {Combo64, combo32}) {
        // Wider than designed (1215): the fallback faces are wider than the classic one.
        list->setGeometry(Layout::rect(8280, 4320, 1500, 315));
        // Combo64 gets 64 entries and combo32 gets 32. Entry 5 reads "Address 05", with the number
        // zero-padded to two digits.
        const int entries = list == Combo64 ? 64 : 32;
        for (int unit = 0; unit < entries; ++unit)
            list->addItem(QStringLiteral("Address %1").arg(unit, 2, 10, QLatin1Char('0')));
        // Only the user's choice arrives here; the program's goes through the core.
        connect(list, &QComboBox::activated, this, [this, keyboard = &m_keyboard](int index) {
            // The list index is the address, and the visit is copied at the moment of the pick, as
            // for the keys.
            postTo(keyboard, [keyboard, visit = m_visit, index] {
                keyboard->selectRemoteAddress(visit, index);
            });
        });
    }
    Combo64->setObjectName(QStringLiteral("Combo64"));
    combo32->setObjectName(QStringLiteral("combo32"));
}

void frmRemote::showAddressList(bool wide)
{
    m_wideAddressList = wide;
    Combo64->setVisible(wide);
    combo32->setVisible(!wide);
}

// Only the list for the current range is set; the hidden list keeps its old index. An index of -1
// leaves the list with no selection.
void frmRemote::showAddressSelected(int index)
{
    (m_wideAddressList ? Combo64 : combo32)->setCurrentIndex(index);
}

void frmRemote::showProgrammingKeysEnabled(bool enabled)
{
    // Keys before RemoteKeyboard::Up are not touched, so they stay enabled whatever `enabled` is.
    for (int index = RemoteKeyboard::Up; index < RemoteKeyboard::keyCount; ++index)
        CmdPRG[index]->setEnabled(enabled);
}

QLabel* frmRemote::cell(int row, int column) const
{
    // Rows count from 1 and columns from 0. Row 1, column 0 is m_rows[0][0]; any position off the
    // screen gives nullptr.
    return isOnScreen(row, column) ? (*m_rows[row - 1])[column] : nullptr;
}

bool frmRemote::isHighlighted(int row, int column) const
{
    // The flags are stored row by row. Row 2, column 3 is index 1 × Columns + 3, which is 44 with
    // 41 columns.
    return isOnScreen(row, column) && m_highlighted[(row - 1) * Columns + column];
}

// No bounds check is done here: callers pass on-screen positions, either checked first as putCell
// does or taken from the full-screen loops.
void frmRemote::setCellBackground(int row, int column, bool highlight)
{
    bool& shown = m_highlighted[(row - 1) * Columns + column];
    // When the background is already the wanted one, the palette is not set again, so a redraw
    // touches only the cells that changed.
    if (shown == highlight)
        return;
    shown = highlight;
    cell(row, column)->setPalette(highlight ? m_highlightPalette : m_plainPalette);
}

void frmRemote::putCell(int row, int column, char character, bool highlight)
{
    // Writes off the screen are dropped without effect.
    if (!isOnScreen(row, column))
        return;
    setCellBackground(row, column, highlight);
    // Bus bytes are single-byte characters: Latin-1 keeps every value.
    cell(row, column)->setText(QString(QChar::fromLatin1(character)));
}

void frmRemote::showScreen(const TerminalScreenCopy& screen)
{
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const TerminalScreenCopy::Cell& drawn = screen.cell(row, column);
            setCellBackground(row, column, drawn.highlight);
            // A zero character clears the cell; any other byte is shown through Latin-1, as in
            // putCell.
            cell(row, column)->setText(drawn.character ? QString(QChar::fromLatin1(drawn.character))
                                                       : QString());
        }
    }
}

void frmRemote::clearScreenText()
{
    // Only the text is cleared. Backgrounds and m_highlighted are left as they are;
    // clearScreenBackground resets them.
    for (CellRow* line : m_rows)
        for (QLabel* label : *line)
            label->clear();
}

void frmRemote::clearScreenBackground()
{
    // This goes through setCellBackground so that m_highlighted stays in step with what each cell
    // shows.
    for (int row = 1; row <= Rows; ++row)
        for (int column = 0; column < Columns; ++column)
            setCellBackground(row, column, false);
}

void frmRemote::resetTerminalFont()
{
    for (CellRow* line : m_rows) {
        for (QLabel* label : *line) {
            // Only the point size changes; the face and the bold weight set at creation stay.
            QFont font = label->font();
            font.setPointSizeF(cellPointSize);
            label->setFont(font);
        }
    }
}

void frmRemote::closeEvent(QCloseEvent* event)
{
    // Whether the visit ends is the keyboard's question; when it has ended,
    // the window goes.
    event->ignore();
    postTo(&m_keyboard, [keyboard = &m_keyboard, visit = m_visit] {
        keyboard->closeRemoteKeyboard(visit);
    });
}
