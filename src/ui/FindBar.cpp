/*
 * A search row of text box, buttons, match-case box, progress bar and result label. It only emits
 * requests: findRequested with true for a backward search, cancelRequested and closed. The owner
 * drives its look through setSearching, setProgress and setResult. While a search runs, the box
 * turns read-only and Next, Previous and Match case are disabled, leaving Cancel and Escape as the
 * ways out.
 */
#include "FindBar.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

FindBar::FindBar(QWidget* parent)
    : QWidget(parent), txtFind(new QLineEdit), chkMatchCase(new QCheckBox(tr("Match case"))),
      cmdNext(new QPushButton(tr("Next"))), cmdPrevious(new QPushButton(tr("Previous"))),
      prgSearch(new QProgressBar), cmdCancel(new QPushButton(tr("Cancel"))),
      cmdClose(new QPushButton(tr("Close"))), m_result(new QLabel)
{
    // No access keys: Alt and a letter stay with the main window's menus.
    txtFind->setPlaceholderText(tr("Find"));
    txtFind->setClearButtonEnabled(true);
    prgSearch->setRange(0, 100);
    prgSearch->setMaximumWidth(160);
    // Room for the longest answer, so that it never shows cut.
    m_result->setMinimumWidth(m_result->fontMetrics().horizontalAdvance(tr("Wrapped round the end")));
    // Wide enough for twelve 'x' characters, while stretch factor 1 lets the box take the row's
    // spare width.
    txtFind->setMinimumWidth(txtFind->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 12);
    for (QPushButton* button : {cmdNext, cmdPrevious, cmdCancel, cmdClose})
        button->setAutoDefault(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(txtFind, 1);
    row->addWidget(cmdNext);
    row->addWidget(cmdPrevious);
    row->addWidget(chkMatchCase);
    row->addWidget(prgSearch);
    row->addWidget(cmdCancel);
    row->addWidget(m_result);
    row->addWidget(cmdClose);
    setSearching(false);

    // Enter finds the next, Shift+Enter the previous.
    connect(txtFind, &QLineEdit::returnPressed, this, [this] {
        // The modifiers are read as Enter is handled, and true asks for a backward search.
        emit findRequested(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    // Only typing clears the previous answer, because setText from open does not fire textEdited.
    connect(txtFind, &QLineEdit::textEdited, this, [this] { setResult(QString()); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { emit findRequested(false); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { emit findRequested(true); });
    connect(cmdCancel, &QPushButton::clicked, this, &FindBar::cancelRequested);
    connect(cmdClose, &QPushButton::clicked, this, [this] {
        hide();
        emit closed();
    });
}

QString FindBar::text() const
{
    return txtFind->text();
}

bool FindBar::matchCase() const
{
    return chkMatchCase->isChecked();
}

void FindBar::open(const QString& preset)
{
    // An empty preset keeps the last search text, and selecting it all lets typing replace it.
    if (!preset.isEmpty())
        txtFind->setText(preset);
    show();
    txtFind->setFocus(Qt::ShortcutFocusReason);
    txtFind->selectAll();
}

void FindBar::setSearching(bool searching)
{
    prgSearch->setVisible(searching);
    cmdCancel->setVisible(searching);
    // The bar restarts from 0 at each start and each end of a search.
    prgSearch->setValue(0);
    // The box keeps the focus (and Escape) while it waits.
    txtFind->setReadOnly(searching);
    for (QWidget* asking : std::initializer_list<QWidget*>{cmdNext, cmdPrevious, chkMatchCase})
        asking->setEnabled(!searching);
    if (searching)
        setResult(tr("Searching..."));
}

void FindBar::setProgress(int percent)
{
    prgSearch->setValue(percent);
}

void FindBar::setResult(const QString& result)
{
    m_result->setText(result);
}

QString FindBar::result() const
{
    return m_result->text();
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    // Escape stops a search, or else puts the bar away.
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Cancel is visible only between setSearching(true) and setSearching(false), so it marks a
    // search in progress.
    if (cmdCancel->isVisible()) {
        emit cancelRequested();
    } else {
        hide();
        emit closed();
    }
}
