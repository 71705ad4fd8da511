/*
 * A text window that places a TextLogView, a file notice and a FindBar by hand in relayout, with
 * no layout object: the text on top, the notice below it and the strip at the foot. Find requests
 * from the view or the strip go through find, which builds a TextSearch::Request from the
 * selection and gives the view's lines to TextSearch. The answer comes back through the search's
 * finished signal, which may arrive later. The text revision recorded when a search starts is
 * checked when it ends, so a match found in text that has since changed is never selected. Every
 * change to what shows at the foot calls relayout.
 */
#include "frmDocument.h"

#include "FindBar.h"
#include "Layout.h"
#include "TextLogView.h"
#include "monitor/TextSearch.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QTime>

namespace {

// Longer selections are not offered as the text to find.
constexpr int longestPreset = 200;

} // namespace

frmDocument::frmDocument(QWidget* parent)
    : QWidget(parent), Text(new TextLogView(this)), m_findBar(new FindBar(this)),
      m_fileNotice(new QLabel(this)), m_search(new TextSearch(this))
{
    Text->setObjectName(QStringLiteral("Text"));
    Text->setFont(Layout::font(QStringLiteral("Courier New"), 9.75));
    // The strip and the notice start hidden, so the first relayout gives the text box all of the
    // room.
    m_findBar->hide();
    m_fileNotice->setObjectName(QStringLiteral("fileNotice"));
    m_fileNotice->setWordWrap(true);
    m_fileNotice->hide();
    setWindowState(Qt::WindowNoState);
    relayout();

    connect(Text, &TextLogView::findRequested, this, &frmDocument::showFind);
    // The rows shown before are gone from the file: the window says why it changed.
    connect(Text, &TextLogView::fileReread, this, [this](const QString& why) {
        // The notice is prefixed with the time, as in "14:03:27 " and then the reason; its height
        // depends on the width, so the window is laid out again.
        m_fileNotice->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + why);
        m_fileNotice->show();
        relayout();
    });
    connect(m_findBar, &FindBar::findRequested, this, &frmDocument::find);
    connect(m_findBar, &FindBar::cancelRequested, this, &frmDocument::cancelFind);
    // Closing the strip cancels any running search, gives its room back to the text and returns
    // the focus to it.
    connect(m_findBar, &FindBar::closed, this, [this] {
        cancelFind();
        relayout();
        Text->setFocus();
    });
    connect(m_search, &TextSearch::progressed, m_findBar, &FindBar::setProgress);
    connect(m_search, &TextSearch::finished, this, [this](const TextSearch::Outcome& outcome) {
        m_findBar->setSearching(false);
        // m_searchRevision was taken when the search started; any edit since then makes the byte
        // offset unreliable.
        if (Text->textRevision() != m_searchRevision) {
            // Edited meanwhile: what was found may be elsewhere now.
            m_findBar->setResult(tr("The text changed; find again"));
            emit findFinished(false);
            return;
        }
        // A negative byte means no match; failed separates a file that could not be read from an
        // ordinary miss.
        if (outcome.byte < 0) {
            m_findBar->setResult(outcome.failed ? tr("The file could not be read") : tr("Not found"));
            emit findFinished(false);
            return;
        }
        // The search reports a byte offset, which is turned into a text position before the
        // selection is made from there over outcome.length.
        const qsizetype position = Text->lines().positionOfByte(outcome.byte);
        Text->setSelection(position, position + outcome.length);
        // An empty result clears the strip's message after a plain hit.
        m_findBar->setResult(outcome.wrapped ? tr("Wrapped round the end") : QString());
        emit findFinished(true);
    });
}

void frmDocument::appendLine(const QByteArray& line)
{
    Text->appendLine(line);
}

void frmDocument::showFind()
{
    QString preset = Text->selectedText();
    // A one-line selection of 30 characters fills the field; one containing a line break, or of
    // 201 characters, leaves it empty.
    if (preset.contains(QLatin1Char('\n')) || preset.size() > longestPreset)
        preset.clear();
    m_findBar->open(preset);
    relayout();
}

void frmDocument::findNext()
{
    find(false);
}

void frmDocument::findPrevious()
{
    find(true);
}

void frmDocument::find(bool backward)
{
    // With no text to find, the strip is opened (perhaps preset from the selection), but no search
    // starts until the user asks again.
    if (m_findBar->text().isEmpty()) {
        showFind();
        return;
    }
    // The strip may have been closed with its text still in it; searching shows it again.
    if (m_findBar->isHidden()) {
        m_findBar->show();
        relayout();
    }
    TextSearch::Request request;
    request.text = m_findBar->text();
    request.matchCase = m_findBar->matchCase();
    request.backward = backward;
    // A backward search starts at the start of the selection and a forward one at its end,
    // whichever way it was made: with the anchor at 40 and the cursor at 25, backward starts at 25
    // and forward at 40, so the current match is skipped.
    const qsizetype from = backward ? std::min(Text->anchorPosition(), Text->cursorPosition())
                                    : std::max(Text->anchorPosition(), Text->cursorPosition());
    request.fromByte = Text->lines().byteOfPosition(from);
    // The revision is recorded before start, so the finished handler compares against the text the
    // search began on.
    m_searchRevision = Text->textRevision();
    m_findBar->setResult(QString());
    m_search->start(Text->lines(), request);
    // A large text: the answer comes later, meanwhile the strip shows progress.
    if (m_search->isRunning())
        m_findBar->setSearching(true);
}

void frmDocument::cancelFind()
{
    // When idle this does nothing, so Escape or closing the strip does not cover a real result
    // with "Cancelled".
    if (!m_search->isRunning())
        return;
    m_search->cancel();
    m_findBar->setSearching(false);
    m_findBar->setResult(tr("Cancelled"));
}

bool frmDocument::isSearching() const
{
    return m_search->isRunning();
}

QSize frmDocument::sizeHint() const
{
    const QFontMetrics metrics(Text->font());
    // Room for 64 widths of the digit 0 by 16 lines, plus Layout::px(100) each way to cover the
    // margins relayout leaves.
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 64 + Layout::px(100),
            metrics.lineSpacing() * 16 + Layout::px(100)};
}

void frmDocument::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void frmDocument::closeEvent(QCloseEvent* event)
{
    // Any running search is cancelled before closing is sent with the caption, and the close is
    // always accepted.
    m_search->cancel();
    emit closing(windowTitle());
    event->accept();
}

void frmDocument::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken here only while a search runs; otherwise it goes on to QWidget's own
    // handling.
    if (event->key() == Qt::Key_Escape && isSearching())
        cancelFind();
    else
        QWidget::keyPressEvent(event);
}

void frmDocument::relayout()
{
    // A margin of 50 twips left and right, 100 at the top, none at the bottom;
    // the find strip, when open, takes the foot, a file's notice above it. Too small a window
    // (minimised) keeps the box where it was.
    const int bar = m_findBar->isHidden() ? 0 : m_findBar->sizeHint().height();
    const int width = this->width() - Layout::px(100);
    // heightForWidth is asked only for a positive width; a hidden notice takes no room.
    const int notice = m_fileNotice->isHidden() || width <= 0 ? 0 : m_fileNotice->heightForWidth(width);
    const int height = this->height() - Layout::px(100) - bar - notice;
    // A negative size keeps every box at its last geometry rather than giving it a negative size.
    if (width < 0 || height < 0)
        return;
    // From top to bottom: the text at px(100) from the top, then the notice directly under it,
    // then the strip under the notice.
    Text->setGeometry(Layout::px(50), Layout::px(100), width, height);
    if (notice > 0)
        m_fileNotice->setGeometry(Layout::px(50), Layout::px(100) + height, width, notice);
    if (bar > 0)
        m_findBar->setGeometry(Layout::px(50), Layout::px(100) + height + notice, width, bar);
}
