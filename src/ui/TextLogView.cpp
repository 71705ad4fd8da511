/*
 * Shows a text of many lines in a scroll area whose vertical bar counts lines rather than pixels,
 * with a caret and selection moved by keys and mouse, and can follow a growing file. The text
 * lives in TextLines. Each line is laid out on demand into a QTextLayout wrapped to the viewport
 * width and cached by line number; the cache is cleared whenever the width, font or text changes.
 * Range updates wait for a zero-delay timer behind m_rangePending, and painting, caret moves and
 * following settle a pending update first. Caret and selection are two character offsets into the
 * whole text, m_position and m_anchor.
 */
#include "TextLogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int marginPx = 4;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

TextLogView::TextLogView(QWidget* parent)
    : QAbstractScrollArea(parent), m_followTimer(new QTimer(this))
{
    m_followTimer->setInterval(followIntervalMs);
    connect(m_followTimer, &QTimer::timeout, this, &TextLogView::followNow);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // One step per line, because the bar's value is the number of the first visible line.
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, 0);
}

void TextLogView::setLines(TextLines lines)
{
    m_lines = std::move(lines);
    // Old layouts belong to the old text and must be dropped before anything asks for a layout
    // again.
    forgetLayouts();
    m_anchor = m_position = 0;
    m_followEnd = false;
    // m_revision goes up whenever earlier offsets may no longer point at the same text.
    ++m_revision;
    verticalScrollBar()->setValue(0);
    textChanged();
    setFollowing(canFollow());
}

void TextLogView::setPlainText(const QString& text)
{
    TextLines lines;
    // The whole text is inserted into an empty TextLines and then set, so it gets the same reset
    // as setLines.
    lines.insert(0, text);
    setLines(std::move(lines));
}

void TextLogView::appendLine(const QByteArray& line)
{
    // Only the last row changes (and new ones follow): the other layouts stay good.
    m_layouts.remove(m_lines.lineCount() - 1);
    m_lines.appendLine(line);
    const bool hadSelection = hasSelection();
    // An append moves both caret and anchor to the very end, which also clears any selection.
    m_anchor = m_position = m_lines.length();
    // The scroll range and the jump to the end wait for the event loop:
    // a burst of lines costs one layout of the last page.
    m_followEnd = true;
    scheduleRangeUpdate();
    // A selection that was just cleared needs a full repaint; otherwise updateRange repaints only
    // the bottom rows, through m_bottomDirty.
    if (hadSelection)
        viewport()->update();
    else
        m_bottomDirty = true;
}

void TextLogView::setSelection(qsizetype anchor, qsizetype position)
{
    // Both offsets are clamped to 0..length, so offsets taken from an older text cannot point past
    // the end.
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_lines.length());
    m_position = std::clamp<qsizetype>(position, 0, m_lines.length());
    m_followEnd = false;
    ensureCaretVisible();
    viewport()->update();
}

void TextLogView::selectAll()
{
    m_anchor = 0;
    m_position = m_lines.length();
    viewport()->update();
}

QString TextLogView::selectedText() const
{
    return m_lines.text(selectionStart(), selectionEnd());
}

void TextLogView::removeSelectedText()
{
    if (!hasSelection())
        return;
    m_lines.remove(selectionStart(), selectionEnd());
    forgetLayouts();
    // selectionStart() still reads the old anchor and position here, so the caret lands where the
    // removed range began.
    m_anchor = m_position = selectionStart();
    ++m_revision;
    setFollowing(false); // the text is no longer the file's
    textChanged();
}

void TextLogView::insertText(const QString& text)
{
    const qsizetype start = selectionStart();
    m_lines.remove(start, selectionEnd());
    // insert returns the number of characters that went in, so pasting "abc" at offset 10 leaves
    // caret and anchor at 13.
    m_anchor = m_position = start + m_lines.insert(start, text);
    forgetLayouts();
    ++m_revision;
    setFollowing(false); // the text is no longer the file's
    textChanged();
    // As in any text box, the caret stays in view after a paste.
    m_followEnd = false;
    ensureCaretVisible();
}

int TextLogView::firstVisibleLine() const
{
    // Capped at the last line, because the scroll value can be ahead of a text that has shrunk
    // before the range is updated.
    return std::min(verticalScrollBar()->value(), m_lines.lineCount() - 1);
}

bool TextLogView::isAtEnd() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void TextLogView::setFollowing(bool on)
{
    // Following needs canFollow(); asking for it on text that cannot follow turns it off.
    m_following = on && canFollow();
    if (m_following) {
        m_followTimer->start();
        // Reads once at once instead of waiting a full interval.
        followNow();
    } else {
        m_followTimer->stop();
    }
}

void TextLogView::followNow()
{
    if (!m_following)
        return;
    // A pending range is settled first, so isAtEnd() is judged against the current lines rather
    // than an old maximum.
    if (m_rangePending)
        updateRange();
    const bool atEnd = isAtEnd();
    // A burst (a large file still being written) comes in a piece per tick.
    QString reread;
    // The limit per tick is 16 << 20, that is 16,777,216; a negative result means nothing changed,
    // otherwise it is the first line that changed.
    const int changedFrom = m_lines.followFile(16 << 20, &reread);
    if (changedFrom < 0)
        return;
    // Layouts from the first changed line on are dropped, while earlier ones still match their
    // text.
    for (const int line : m_layouts.keys())
        if (line >= changedFrom)
            m_layouts.remove(line);
    if (!reread.isEmpty())
        ++m_revision; // what was found before may be elsewhere now
    // Caret and anchor are pulled back into range in case the reread made the text shorter.
    m_anchor = std::min(m_anchor, m_lines.length());
    m_position = std::min(m_position, m_lines.length());
    updateRange();
    // The view stays pinned to the end only if it was already there before the read; otherwise it
    // keeps its place.
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    if (!reread.isEmpty())
        emit fileReread(reread);
}

void TextLogView::textChanged()
{
    scheduleRangeUpdate();
    viewport()->update();
}

int TextLogView::textWidth() const
{
    // At least 1 pixel, so a viewport narrower than both margins can still lay out.
    return std::max(1, viewport()->width() - 2 * marginPx);
}

const QTextLayout& TextLogView::layoutOf(int line) const
{
    // A width change alters every wrap, so the whole cache is dropped and layouts are rebuilt at
    // the new width on demand.
    if (m_layoutWidth != textWidth()) {
        m_layouts.clear();
        m_layoutWidth = textWidth();
    }
    if (const QTextLayout* known = m_layouts.object(line))
        return *known;
    auto* made = new QTextLayout;
    QTextLayout& layout = *made;
    layout.setText(m_lines.lineText(line));
    layout.setFont(font());
    QTextOption option;
    // Long lines wrap at word boundaries, or anywhere when a single word is wider than the view.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal width = textWidth();
    qreal height = 0;
    layout.beginLayout();
    // Rows are stacked from the top, so the layout's bounding height is the line's full height,
    // used for scrolling and painting.
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, height));
        height += row.height();
    }
    layout.endLayout();
    m_layouts.insert(line, made);
    return layout;
}

qreal TextLogView::lineHeight(int line) const
{
    return layoutOf(line).boundingRect().height();
}

int TextLogView::visibleLinesFrom(int first) const
{
    // Counts only lines that fit whole below the top margin, and at least 1, so a line taller than
    // the view still makes a page.
    const qreal height = viewport()->height() - marginPx;
    qreal used = 0;
    int count = 0;
    for (int line = first; line < m_lines.lineCount(); ++line) {
        used += lineHeight(line);
        if (used > height)
            break;
        ++count;
    }
    return std::max(1, count);
}

void TextLogView::scheduleRangeUpdate()
{
    // Many calls before the event loop runs cost one update; the timer skips the work if
    // updateRange has already run in the meantime.
    if (m_rangePending)
        return;
    m_rangePending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rangePending)
            updateRange();
    });
}

void TextLogView::updateRange()
{
    m_rangePending = false;
    // Only the last page is laid out: enough to know how many lines fit at the end.
    const qreal height = viewport()->height() - marginPx;
    qreal used = 0;
    int fit = 0;
    // Sums heights backwards from the last line until the viewport is full; with a 400-pixel
    // viewport and 20-pixel lines, 19 lines use 380 pixels and the 20th would reach 400, which is
    // more than 396, so fit is 19.
    for (int line = m_lines.lineCount() - 1; line >= 0; --line) {
        used += lineHeight(line);
        if (used > height)
            break;
        ++fit;
    }
    fit = std::max(1, fit);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(fit);
    // The maximum is the first line of the last full page: with 100 lines and fit 19, the bar runs
    // from 0 to 81.
    bar->setRange(0, m_lines.lineCount() - fit);
    if (m_followEnd)
        bar->setValue(bar->maximum());
    if (m_bottomDirty) {
        // The rows that changed: the one that had the caret and those after it.
        m_bottomDirty = false;
        const int changedFrom = std::max(0, m_lines.lineCount() - 2);
        qreal y = marginPx;
        for (int line = firstVisibleLine(); line < changedFrom && y < viewport()->height(); ++line)
            y += lineHeight(line);
        // When changedFrom lies above the view, no heights were added, so the whole viewport is
        // repainted.
        if (changedFrom < firstVisibleLine())
            viewport()->update();
        else if (y < viewport()->height())
            viewport()->update(
                QRect(0, int(y), viewport()->width(), viewport()->height() - int(y)));
    }
}

void TextLogView::scrollContentsBy(int, int dy)
{
    // The bar counts lines: a short scroll moves the picture by those lines'
    // height and draws only what comes in; a longer one draws afresh.
    const int first = verticalScrollBar()->value();
    const int from = std::min(first, first + dy), to = std::max(first, first + dy);
    // A full repaint when nothing moved, when the span reaches past the text, or when it covers
    // more than 100 lines, which keeps the height sum below short.
    if (dy == 0 || to >= m_lines.lineCount() || to - from > 100) {
        viewport()->update();
        return;
    }
    qreal pixels = 0;
    for (int line = from; line < to; ++line)
        pixels += lineHeight(line);
    // The old pixels are reused only when part of the old picture stays in view.
    if (pixels >= viewport()->height())
        viewport()->update();
    else
        viewport()->scroll(0, dy > 0 ? int(pixels) : -int(pixels));
}

void TextLogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes every line's wrap and height, so layouts and range are redone.
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        scheduleRangeUpdate();
    }
}

void TextLogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    scheduleRangeUpdate();
}

void TextLogView::paintEvent(QPaintEvent* event)
{
    // The range is settled before painting, since firstVisibleLine() reads the scroll value that
    // it sets.
    if (m_rangePending)
        updateRange();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    // Selection colours follow focus, so an unfocused view shows its selection in the palette's
    // inactive colours.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(pal.brush(group, QPalette::Highlight));
    selected.setForeground(pal.brush(group, QPalette::HighlightedText));
    painter.setPen(pal.color(QPalette::Text));

    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();
    qreal top = marginPx;
    for (int line = firstVisibleLine(); line < m_lines.lineCount() && top < viewport()->height();
         ++line) {
        const QTextLayout& layout = layoutOf(line);
        const qreal height = layout.boundingRect().height();
        // Lines wholly outside the dirty rectangle are only measured, not drawn, but they still
        // move top down.
        if (top + height < event->rect().top() || top > event->rect().bottom() + 1) {
            top += height;
            continue;
        }
        const qsizetype lineStart = m_lines.lineStartPosition(line);
        const qsizetype lineEnd = lineStart + m_lines.lineLength(line);
        QList<QTextLayout::FormatRange> formats;
        // The selection is clipped to this line: a selection from 5 to 20 on a line spanning 10 to
        // 30 highlights columns 0 to 10.
        if (selStart < selEnd && selStart <= lineEnd && selEnd > lineStart) {
            const qsizetype from = std::max(selStart, lineStart) - lineStart;
            const qsizetype to = std::min(selEnd, lineEnd) - lineStart;
            if (to > from)
                formats.append({int(from), int(to - from), selected});
        }
        const QPointF origin(marginPx, top);
        layout.draw(&painter, origin, formats);
        // A selected line break: a little block past the line's end.
        if (m_lines.endsInBreak(line) && selStart <= lineEnd && selEnd > lineEnd &&
            layout.lineCount() > 0) {
            const QTextLine last = layout.lineAt(layout.lineCount() - 1);
            painter.fillRect(QRectF(origin.x() + last.naturalTextWidth(), top + last.y(),
                                    QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')),
                                    last.height()),
                             selected.background());
        }
        // The caret is drawn only while the view has focus; an offset equal to the line's end
        // belongs to that line, so the caret shows after its last character.
        if (hasFocus() && m_position >= lineStart && m_position <= lineEnd)
            layout.drawCursor(&painter, origin, int(m_position - lineStart));
        top += height;
    }
}

qsizetype TextLogView::positionAt(const QPoint& point) const
{
    qreal top = marginPx;
    for (int line = firstVisibleLine(); line < m_lines.lineCount(); ++line) {
        const QTextLayout& layout = layoutOf(line);
        const qreal height = layout.boundingRect().height();
        // A point below the last line lands on the last line; inside a line, the row is the first
        // one whose bottom is below the point, or the last row if there is none.
        if (point.y() < top + height || line == m_lines.lineCount() - 1) {
            QTextLine row = layout.lineAt(layout.lineCount() - 1);
            for (int i = 0; i < layout.lineCount(); ++i) {
                if (point.y() < top + layout.lineAt(i).y() + layout.lineAt(i).height()) {
                    row = layout.lineAt(i);
                    break;
                }
            }
            return m_lines.positionOf(line, row.xToCursor(point.x() - marginPx));
        }
        top += height;
    }
    // Reached only when no line is left from the first visible one on; it gives the end of the
    // text.
    return m_lines.length();
}

// Moves by wrapped rows inside the caret's line and keeps the pixel x; at the line's top or bottom
// row it goes to the neighbouring line's last or first row, and at the first or last line of the
// text the caret stays.
qsizetype TextLogView::verticalMove(int rows) const
{
    const int line = m_lines.lineOfPosition(m_position);
    const QTextLayout& layout = layoutOf(line);
    const int column = int(m_position - m_lines.lineStartPosition(line));
    const QTextLine row = layout.lineForTextPosition(column);
    const qreal x = row.isValid() ? row.cursorToX(column) : 0;
    const int target = (row.isValid() ? row.lineNumber() : 0) + rows;
    if (target >= 0 && target < layout.lineCount())
        return m_lines.positionOf(line, layout.lineAt(target).xToCursor(x));
    const int next = line + (rows < 0 ? -1 : 1);
    if (next < 0 || next >= m_lines.lineCount())
        return m_position;
    const QTextLayout& other = layoutOf(next); // `layout` may be gone from here
    const QTextLine otherRow = other.lineAt(rows < 0 ? other.lineCount() - 1 : 0);
    return m_lines.positionOf(next, otherRow.xToCursor(x));
}

void TextLogView::moveCaret(qsizetype position, bool keepAnchor)
{
    m_position = std::clamp<qsizetype>(position, 0, m_lines.length());
    if (!keepAnchor)
        m_anchor = m_position;
    m_followEnd = false;
    ensureCaretVisible();
    viewport()->update();
}

void TextLogView::ensureCaretVisible()
{
    if (m_rangePending)
        updateRange();
    const int line = m_lines.lineOfPosition(m_position);
    const int first = firstVisibleLine();
    // Scrolls only as far as needed: a caret above the view puts its line at the top, and one
    // below puts its line on the bottom row.
    if (line < first) {
        verticalScrollBar()->setValue(line);
    } else if (line >= first + visibleLinesFrom(first)) {
        // Bring the caret's line up to the bottom.
        const qreal height = viewport()->height() - marginPx;
        qreal used = 0;
        int top = line;
        // Walks upward while lines still fit, so top ends at the highest line that keeps the
        // caret's line fully in view.
        for (int l = line; l >= 0; --l) {
            used += lineHeight(l);
            if (used > height)
                break;
            top = l;
        }
        verticalScrollBar()->setValue(top);
    }
}

bool TextLogView::event(QEvent* event)
{
    // Keys this box moves the caret with are its own, before any menu shortcut;
    // all others (Copy, Paste) go on to the main window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        static const QKeySequence::StandardKey own[] = {
            QKeySequence::SelectAll, QKeySequence::MoveToStartOfDocument,
            QKeySequence::MoveToEndOfDocument, QKeySequence::SelectStartOfDocument,
            QKeySequence::SelectEndOfDocument};
        for (QKeySequence::StandardKey k : own)
            if (key->matches(k)) {
                // Accepting the override makes Qt deliver these keys as key presses here instead
                // of firing a shortcut.
                event->accept();
                return true;
            }
    }
    return QAbstractScrollArea::event(event);
}

void TextLogView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int line = m_lines.lineOfPosition(m_position);
    const qsizetype lineStart = m_lines.lineStartPosition(line);
    const int page = visibleLinesFrom(firstVisibleLine());
    // Page keys move the caret and the scroll by the number of visible lines and keep the column
    // when the target line is long enough; from column 30 onto a line of 12 characters, the caret
    // lands at column 12.
    const auto pageMove = [&](int lines) {
        const int target = std::clamp(line + lines, 0, m_lines.lineCount() - 1);
        const qsizetype column = std::min(m_position - lineStart, m_lines.lineLength(target));
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + lines);
        return m_lines.positionOf(target, column);
    };

    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        // With a selection and no Shift, Left and Right collapse to its start or end; at offset 0,
        // moveCaret's clamp keeps the caret at 0.
        moveCaret(!shift && hasSelection() ? selectionStart() : m_position - 1, shift);
        return;
    case Qt::Key_Right:
        moveCaret(!shift && hasSelection() ? selectionEnd() : m_position + 1, shift);
        return;
    case Qt::Key_Up:
        moveCaret(verticalMove(-1), shift);
        return;
    case Qt::Key_Down:
        moveCaret(verticalMove(1), shift);
        return;
    case Qt::Key_Home:
        moveCaret(ctrl ? 0 : lineStart, shift);
        return;
    case Qt::Key_End:
        moveCaret(ctrl ? m_lines.length() : lineStart + m_lines.lineLength(line), shift);
        return;
    case Qt::Key_PageUp:
        moveCaret(pageMove(-page), shift);
        return;
    case Qt::Key_PageDown:
        moveCaret(pageMove(page), shift);
        return;
    default:
        // Typing, Copy, Paste: not this box's business.
        event->ignore();
    }
}

void TextLogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TextLogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls a line at a time.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    // The anchor is kept, so the drag extends the selection from where the press put it.
    moveCaret(positionAt(point), true);
}

void TextLogView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void TextLogView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = positionAt(event->position().toPoint());
    const int line = m_lines.lineOfPosition(at);
    const QString text = m_lines.lineText(line);
    const qsizetype lineStart = m_lines.lineStartPosition(line);
    qsizetype from = at - lineStart, to = from;
    // On a character that is not a word character, just that character is selected; otherwise the
    // selection spreads over word characters on both sides, so a double click on 'c' in "abc_1 x"
    // selects "abc_1".
    if (to < text.size() && !isWordChar(text.at(to))) {
        ++to; // not a word: the one character
    } else {
        while (from > 0 && isWordChar(text.at(from - 1)))
            --from;
        while (to < text.size() && isWordChar(text.at(to)))
            ++to;
    }
    // Dragging stops, so moving the mouse before release cannot reshape the word selection.
    m_dragging = false;
    m_anchor = lineStart + from;
    moveCaret(lineStart + to, true);
}

void TextLogView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this,
                                   [this] { QApplication::clipboard()->setText(selectedText()); });
    copy->setEnabled(hasSelection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TextLogView::selectAll);
    menu.addAction(tr("&Find..."), this, &TextLogView::findRequested);
    if (canFollow()) {
        menu.addSeparator();
        // The action's checked state goes to setFollowing as its argument, so unchecking turns
        // following off.
        QAction* follow = menu.addAction(tr("&Follow File"), this, &TextLogView::setFollowing);
        follow->setCheckable(true);
        follow->setChecked(m_following);
    }
    menu.exec(event->globalPos());
}

void TextLogView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Focus changes repaint because the caret and the selection colours depend on focus.
    viewport()->update();
}

void TextLogView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
