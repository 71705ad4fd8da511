/*
 * Shows the frames a BusTap captures in a table, with the selected frame's bytes below, filter and
 * pause controls above and a count line at the foot. BusRowColours wraps BusMonitorModel, and the
 * view sees only that proxy. The constructor connects to the tap's rowsAdded before it copies the
 * tap's snapshot into the model, so live batches and the first rows end up in one model. Filters,
 * pause and clear change the model; a model reset calls followFilter, which keeps the hex pane on
 * the same tap sequence number while the filter still shows it. Saving filters a fresh tap
 * snapshot rather than the table, and every change to the counts ends in updateCount.
 */
#include "frmBusMonitor.h"

#include "BusRowColours.h"
#include "busmonitor/BusMonitorModel.h"
#include "busmonitor/BusRowText.h"
#include "busmonitor/BusTap.h"
#include "busmonitor/BusTrace.h"
#include "link/BusFrame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

// The model's capacity is BusTap::defaultCapacity, the figure updateCount reports through
// capacity(); Qt::Window makes this a top-level window even though it has a parent.
frmBusMonitor::frmBusMonitor(BusTap& tap, QWidget* parent)
    : QWidget(parent, Qt::Window), m_tap(tap), m_model(new BusMonitorModel(BusTap::defaultCapacity, this)),
      m_colours(new BusRowColours(this))
{
    setObjectName(QStringLiteral("frmBusMonitor"));
    setWindowTitle(QStringLiteral("Bus Monitor"));
    resize(820, 520);

    cmbUnit = new QComboBox(this);
    // The item data is what the unit filter reads back with currentData(): -1 for all units,
    // otherwise the unit number 0 to 63.
    cmbUnit->addItem(QStringLiteral("All units"), -1);
    for (int unit = 0; unit <= 63; ++unit)
        cmbUnit->addItem(QStringLiteral("Unit ") + QString::fromLatin1(addressText(unit)), unit);
    cmbDirection = new QComboBox(this);
    // The order of these three items matters, because the lambda below casts the combo index
    // straight to BusMonitorModel::DirectionFilter.
    cmbDirection->addItem(QStringLiteral("Sent and received"));
    cmbDirection->addItem(QStringLiteral("Sent"));
    cmbDirection->addItem(QStringLiteral("Received"));
    chkFaults = new QCheckBox(QStringLiteral("Only frames with a &fault"), this);
    cmdPause = new QPushButton(QStringLiteral("&Pause"), this);
    cmdClear = new QPushButton(QStringLiteral("C&lear"), this);
    cmdSave = new QPushButton(QStringLiteral("&Save..."), this);
    lblCount = new QLabel(this);

    tblFrames = new QTableView(this);
    // The view's row numbers are passed unchanged to m_model elsewhere in this window.
    m_colours->setSourceModel(m_model);
    tblFrames->setModel(m_colours);
    tblFrames->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblFrames->setWordWrap(false);
    tblFrames->verticalHeader()->hide();
    // The row height follows the window's font plus 4 pixels, even though the table itself uses
    // the fixed-width font set below.
    tblFrames->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    tblFrames->horizontalHeader()->setStretchLastSection(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    tblFrames->setFont(fixed);
    tblFrames->setColumnWidth(BusMonitorModel::TimeColumn, 110);
    tblFrames->setColumnWidth(BusMonitorModel::DirectionColumn, 80);
    tblFrames->setColumnWidth(BusMonitorModel::AddressColumn, 60);
    tblFrames->setColumnWidth(BusMonitorModel::PayloadColumn, 300);
    tblFrames->setColumnWidth(BusMonitorModel::KindColumn, 110);

    txtHex = new QPlainTextEdit(this);
    txtHex->setReadOnly(true);
    txtHex->setFont(fixed);

    auto* filters = new QHBoxLayout;
    filters->addWidget(cmbUnit);
    filters->addWidget(cmbDirection);
    filters->addWidget(chkFaults);
    filters->addStretch();
    filters->addWidget(cmdPause);
    filters->addWidget(cmdClear);
    filters->addWidget(cmdSave);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(tblFrames);
    split->addWidget(txtHex);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split);
    layout->addWidget(lblCount);

    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // With this context, Ctrl+C fires only while the focus is in the table or in one of its
    // children.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tblFrames->addAction(copy);
    connect(copy, &QAction::triggered, this, &frmBusMonitor::copySelection);

    connect(cmbUnit, &QComboBox::currentIndexChanged, this,
            [this] { m_model->setUnitFilter(cmbUnit->currentData().toInt()); });
    connect(cmbDirection, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model->setDirectionFilter(BusMonitorModel::DirectionFilter(index));
    });
    // The checkbox drives the model's slot directly, with no handler in this window.
    connect(chkFaults, &QCheckBox::toggled, m_model, &BusMonitorModel::setFaultsOnly);
    connect(cmdPause, &QPushButton::clicked, this, &frmBusMonitor::togglePause);
    connect(cmdClear, &QPushButton::clicked, this, &frmBusMonitor::clearRows);
    connect(cmdSave, &QPushButton::clicked, this, &frmBusMonitor::askAndSave);
    // The selection model exists only after setModel, so this connection has to come after it;
    // moving the current row refreshes the hex pane.
    connect(tblFrames->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &frmBusMonitor::showSelected);
    // Filter changes reset the model, and the view's current row is lost with the reset;
    // followFilter restores it.
    connect(m_model, &QAbstractItemModel::modelReset, this, &frmBusMonitor::followFilter);

    // Follows the end while the user has not scrolled up.
    // New rows and a resize change the range; only the user moves away from the end.
    QScrollBar* bar = tblFrames->verticalScrollBar();
    // For example, with a maximum of 500, dragging the bar to 480 sets m_atEnd to false, and new
    // rows then stop pulling the view down.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_atEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        // rangeChanged fires when rows arrive or the view is resized; scrolling to the bottom
        // moves the value to the new maximum, so m_atEnd stays true.
        if (m_atEnd)
            tblFrames->scrollToBottom();
    });

    // Listening before the snapshot is taken: a batch that comes after it may
    // repeat some of its rows (the model skips those) but none is missed.
    connect(&m_tap, &BusTap::rowsAdded, this, [this](const BusRows& rows, qint64 dropped) {
        // Each batch carries the tap's running dropped total, so the count line is refreshed with
        // it.
        m_model->appendRows(rows);
        updateCount(dropped);
    });
    m_model->setStartTime(m_tap.startTime());
    m_model->setRows(m_tap.snapshot());
    updateCount(m_tap.dropped());
}

void frmBusMonitor::togglePause()
{
    // The button text swaps between &Pause and &Resume, keeping Alt+P and Alt+R, and the count is
    // redrawn because a paused count reads differently.
    m_model->setPaused(!m_model->isPaused());
    cmdPause->setText(m_model->isPaused() ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    updateCount(m_tap.dropped());
}

void frmBusMonitor::clearRows()
{
    // Both the tap and the model are emptied, and so is the hex pane; the count is then shown with
    // no dropped rows.
    m_model->clear(m_tap.clear());
    txtHex->clear();
    updateCount(0);
}

void frmBusMonitor::askAndSave()
{
    // The caption, from saveCaption, tells the user before they pick a file whether a filter will
    // narrow what is written.
    const QString path = QFileDialog::getSaveFileName(
        this, saveCaption(), QStringLiteral("bus.trace"),
        QStringLiteral("Bus traces (*.trace);;All files (*)"));
    // An empty path means the dialog was cancelled, and nothing is written.
    if (!path.isEmpty())
        saveTo(path);
}

QString frmBusMonitor::saveCaption() const
{
    const QString filters = m_model->filterText();
    // An empty filterText means no filter is active, which gives "Save Bus Trace: every row kept".
    if (filters.isEmpty())
        return QStringLiteral("Save Bus Trace: every row kept");
    return QStringLiteral("Save Bus Trace: only the rows the filters show (%1)").arg(filters);
}

bool frmBusMonitor::saveTo(const QString& path)
{
    QString error;
    // What the filters show is what is saved: a trace of one unit's faults is
    // what the operator asked for, not the whole ring. Rows held back by a
    // pause are in it too, as the tap has them.
    const BusRows rows = m_model->filtered(m_tap.snapshot());
    // The same filter text that titled the dialog is passed to BusTrace::save, together with the
    // tap's start time and dropped count; on failure, error holds the reason shown below.
    if (BusTrace::save(path, rows, m_tap.startTime(), m_tap.dropped(), &error,
                       m_model->filterText()))
        return true;
    QMessageBox::warning(this, QStringLiteral("Bus Monitor"),
                         QStringLiteral("Cannot save the trace to %1: %2").arg(path, error));
    return false;
}

QString frmBusMonitor::selectedText() const
{
    QList<int> rows;
    for (const QModelIndex& index : tblFrames->selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows lists rows in the order they were picked; sorting gives the order shown, so
    // picking row 7 and then row 2 copies row 2 first.
    std::sort(rows.begin(), rows.end());
    return m_model->text(rows);
}

void frmBusMonitor::copySelection()
{
    const QString text = selectedText();
    // With nothing selected the clipboard is left as it was; otherwise the text gets a trailing
    // newline.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text + QLatin1Char('\n'));
}

void frmBusMonitor::showSelected()
{
    const QModelIndex current = tblFrames->currentIndex();
    // No current row, or a row beyond the model (for example after a clear), empties the pane and
    // sets the sequence to 0, which means none.
    if (!current.isValid() || current.row() >= m_model->rowCount()) {
        m_hexSequence = 0;
        txtHex->clear();
        return;
    }
    const BusRow& row = m_model->rowAt(current.row());
    // The tap's sequence number is kept instead of the row number, because a filter change
    // renumbers the rows; followFilter looks the row up again by it.
    m_hexSequence = row.sequence;
    // The pane shows the hex dump, a blank line, then the named decoding of the same bytes.
    txtHex->setPlainText(BusRowText::hex(row.bytes) + QStringLiteral("\n\n") +
                         BusRowText::named(row.bytes));
}

void frmBusMonitor::followFilter()
{
    // A new filter resets the table: the row in the hex pane stays there only
    // while the filter still shows it.
    const int row = m_model->shownRow(m_hexSequence);
    // A negative row means the current filter hides the frame, so the pane is emptied instead of
    // showing a frame the table no longer lists.
    if (row < 0) {
        m_hexSequence = 0;
        txtHex->clear();
        return;
    }
    // The index is taken from m_colours, because the view's selection model works on the proxy.
    const QModelIndex index = m_colours->index(row, 0);
    // Making the row current again emits currentRowChanged, so showSelected redraws the pane for
    // it.
    tblFrames->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tblFrames->scrollTo(index);
}

void frmBusMonitor::updateCount(qint64 dropped)
{
    // For example, 1000 kept rows, 300 dropped and a capacity of 1000 give "1000 rows, 300 older
    // rows dropped (the monitor keeps the newest 1000)".
    QString text = QStringLiteral("%1 rows").arg(m_model->keptCount());
    // When paused, this text replaces the plain count completely, and the dropped note is worded
    // for that state.
    if (m_model->isPaused()) {
        // The bus goes on while the table stands still: say what the count means.
        text = QStringLiteral("Paused at %1 rows, %2 new rows wait for Resume")
                   .arg(m_model->keptCount())
                   .arg(m_model->heldCount());
        if (dropped > 0)
            text += QStringLiteral(". The monitor keeps the newest %1 rows of the bus, so "
                                   "%2 older rows have been dropped so far")
                        .arg(m_model->capacity())
                        .arg(dropped);
    } else if (dropped > 0) {
        text += QStringLiteral(", %1 older rows dropped (the monitor keeps the newest %2)")
                    .arg(dropped)
                    .arg(m_model->capacity());
    }
    lblCount->setText(text);
}
