/*
 * A window for the alarm lists: the active list with its buttons above today's history, split
 * vertically, each shown as a sortable table through its own AlarmTableProxy. The buttons never
 * change an alarm here; they emit requests carrying the ids or unit numbers of the selected active
 * rows, and the active model's snapshot decides what may be acknowledged. Each reset of a table's
 * model saves its selection by id beforehand and restores it afterwards, and a reset of the active
 * model also refreshes the count, the flood line and the buttons.
 */
#include "frmAlarms.h"

#include "AlarmTableProxy.h"
#include "ShelveDialog.h"
#include "alarms/AlarmListModel.h"
#include "alarms/SiteUnits.h"
#include "link/BusFrame.h"
#include "monitor/UnitHealthModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// Only the active model is kept as a member, so the count, the flood text and the buttons follow
// the active list alone; history is only shown.
frmAlarms::frmAlarms(AlarmListModel& active, AlarmListModel& history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_active(active), m_count(new QLabel(this)),
      m_flood(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Alarms"));
    m_activeTable = makeTable(active, QStringLiteral("ActiveAlarms.csv"));
    m_historyTable = makeTable(history, QStringLiteral("AlarmHistory.csv"));
    m_activeTable->setObjectName(QStringLiteral("activeAlarms"));
    m_historyTable->setObjectName(QStringLiteral("alarmHistory"));

    cmdAcknowledge = new QPushButton(QStringLiteral("Acknowledge"), this);
    cmdAcknowledgeAll = new QPushButton(QStringLiteral("Acknowledge All"), this);
    // Sends the selected ids in ascending order; with no row selected nothing is emitted.
    connect(cmdAcknowledge, &QPushButton::clicked, this, [this] {
        const QList<quint64> ids = selectedIds();
        if (!ids.isEmpty())
            emit acknowledgeRequested(ids);
    });
    connect(cmdAcknowledgeAll, &QPushButton::clicked, this, &frmAlarms::acknowledgeAllRequested);
    cmdShelve = new QPushButton(QStringLiteral("Shelve..."), this);
    cmdUnshelve = new QPushButton(QStringLiteral("Unshelve"), this);
    connect(cmdShelve, &QPushButton::clicked, this, &frmAlarms::askShelve);
    // Only units whose selected rows are shelved are sent, so a selection of unshelved rows emits
    // nothing.
    connect(cmdUnshelve, &QPushButton::clicked, this, [this] {
        const QList<int> units = selectedUnits(true);
        if (!units.isEmpty())
            emit unshelveRequested(units);
    });

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    QFont bold = m_count->font();
    bold.setBold(true);
    m_count->setFont(bold);
    m_flood->setObjectName(QStringLiteral("alarmFlood"));
    m_flood->setFont(bold);
    m_flood->setStyleSheet(QStringLiteral("color: #c00000"));
    header->addWidget(m_count);
    header->addWidget(m_flood, 1);
    header->addWidget(cmdAcknowledge);
    header->addWidget(cmdAcknowledgeAll);
    header->addWidget(cmdShelve);
    header->addWidget(cmdUnshelve);
    topLayout->addLayout(header);
    topLayout->addWidget(m_activeTable);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(new QLabel(QStringLiteral("Today's history"), bottom));
    bottomLayout->addWidget(m_historyTable);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Restoring a selection after a reset changes it, which also runs updateButtons through the
    // selectionChanged connection.
    keepSelectionAcrossResets(m_activeTable);
    keepSelectionAcrossResets(m_historyTable);
    connect(&active, &QAbstractItemModel::modelReset, this, &frmAlarms::showCount);
    connect(m_activeTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &frmAlarms::updateButtons);
    connect(&active, &QAbstractItemModel::modelReset, this, &frmAlarms::updateButtons);
    // Run once here so the labels and buttons match the models before their first reset.
    showCount();
    updateButtons();
    resize(1150, 520); // the priority first and the shelf last both in view
}

// The proxy and the table are children of this window; csvName is only the file name the save
// dialog suggests.
QTableView* frmAlarms::makeTable(AlarmListModel& model, const QString& csvName)
{
    auto* proxy = new AlarmTableProxy(this);
    proxy->setSourceModel(&model);
    auto* table = new QTableView(this);
    table->setModel(proxy);
    table->setSortingEnabled(true);
    // The most urgent first, the newest first within a priority; the
    // priority is shown first, though saved lists keep it after the others.
    table->horizontalHeader()->moveSection(AlarmListModel::PriorityColumn, 0);
    table->sortByColumn(AlarmListModel::PriorityColumn, Qt::AscendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // Rows are the window's font height plus 6 pixels, e.g. a 16-pixel font gives 22-pixel rows.
    table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* copy = new QAction(QStringLiteral("&Copy"), table);
    copy->setShortcut(QKeySequence::Copy);
    // Both tables carry a Copy action with the same shortcut; this scope lets Ctrl+C act only in
    // the table that has the focus, so the two never clash.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this, table] { copySelection(table); });
    table->addAction(copy);
    auto* save = new QAction(QStringLiteral("Save as CSV..."), table);
    connect(save, &QAction::triggered, this, [this, table, csvName] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save as CSV"), csvName, QStringLiteral("CSV Files(*.csv)"));
        // A cancelled dialog gives an empty path, and nothing is written.
        if (!path.isEmpty())
            saveCsv(table, path);
    });
    table->addAction(save);
    return table;
}

void frmAlarms::keepSelectionAcrossResets(QTableView* table)
{
    // Every change of the book resets the list: the operator's selection is
    // kept by the entries' ids, not by row numbers that have moved.
    auto selected = std::make_shared<QSet<quint64>>();
    // The proxy is watched rather than the source, since the selection model holds proxy indexes.
    QAbstractItemModel* shown = table->model();
    // The set is shared because both handlers use it after this call returns; ids are read before
    // the reset, while the old indexes still point at rows.
    connect(shown, &QAbstractItemModel::modelAboutToBeReset, table, [table, selected] {
        selected->clear();
        for (const QModelIndex& row : table->selectionModel()->selectedRows())
            selected->insert(row.data(AlarmListModel::IdRole).value<quint64>());
    });
    // Walks every row and reselects those whose id was selected. Example: ids 7 and 9 were at rows
    // 2 and 5; if 9 is gone and 7 is now row 0, only row 0 is selected. When no id matches,
    // ClearAndSelect leaves nothing selected.
    connect(shown, &QAbstractItemModel::modelReset, table, [table, shown, selected] {
        QItemSelection selection;
        for (int row = 0; row < shown->rowCount(); ++row) {
            const QModelIndex index = shown->index(row, 0);
            if (selected->contains(index.data(AlarmListModel::IdRole).value<quint64>()))
                selection.select(index, index);
        }
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    });
}

// Sorting makes the list the same for the same rows, whatever order they were clicked in.
QList<quint64> frmAlarms::selectedIds() const
{
    QList<quint64> ids;
    for (const QModelIndex& row : m_activeTable->selectionModel()->selectedRows())
        ids << row.data(AlarmListModel::IdRole).value<quint64>();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The snapshot's empty count text is shown as "No alarm".
QString frmAlarms::countText() const
{
    const QString text = m_active.snapshot().countText();
    return text.isEmpty() ? QStringLiteral("No alarm") : text;
}

// Each unit appears once however many of its rows are selected. Example: selected rows of units 3,
// 1 and 3, only the last shelved, give [1, 3], or [3] with shelvedOnly.
QList<int> frmAlarms::selectedUnits(bool shelvedOnly) const
{
    QList<int> units;
    for (const QModelIndex& row : m_activeTable->selectionModel()->selectedRows()) {
        const int unit = row.data(AlarmListModel::UnitRole).toInt();
        if (!units.contains(unit) && (!shelvedOnly || row.data(AlarmListModel::ShelvedRole).toBool()))
            units << unit;
    }
    std::sort(units.begin(), units.end());
    return units;
}

QString frmAlarms::floodText() const
{
    return m_active.snapshot().floodText();
}

// Returns null without a dialog when nothing is selected. The units are captured when the dialog
// opens, so a later change of selection does not alter the request; open() keeps the window usable
// meanwhile, and the dialog deletes itself when closed.
ShelveDialog* frmAlarms::askShelve()
{
    const QList<int> units = selectedUnits();
    if (units.isEmpty())
        return nullptr;
    QStringList names;
    for (int unit : units)
        names << QStringLiteral("Address ") + QString::fromLatin1(addressText(unit));
    auto* dialog = new ShelveDialog(names.join(QStringLiteral(", ")), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, units] {
        emit shelveRequested(units, dialog->minutes(), dialog->reason());
    });
    dialog->open();
    return dialog;
}

// The flood label is hidden whenever the snapshot gives no flood text.
void frmAlarms::showCount()
{
    m_count->setText(countText());
    const QString flood = floodText();
    m_flood->setText(flood);
    m_flood->setVisible(!flood.isEmpty());
}

void frmAlarms::updateButtons()
{
    // What may be acknowledged is the book's word; the window only selects.
    const AlarmSnapshot& book = m_active.snapshot();
    cmdAcknowledge->setEnabled(book.canAcknowledge(selectedIds()));
    cmdAcknowledgeAll->setEnabled(book.canAcknowledgeAll());
    cmdShelve->setEnabled(!selectedUnits().isEmpty());
    // Shelve needs any selected row, Unshelve a selected shelved row, matching what their handlers
    // send.
    cmdUnshelve->setEnabled(!selectedUnits(true).isEmpty());
}

// Rows are sorted so the copied text follows the table's shown order, not the order of selection;
// with nothing selected the clipboard is left as it was.
void frmAlarms::copySelection(QTableView* table)
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(UnitHealthModel::tabSeparated(*table->model(), rows));
}

// On failure the error text is shown in a warning titled like the window, and false is returned.
bool frmAlarms::saveCsv(QTableView* table, const QString& path)
{
    QString error;
    if (UnitHealthModel::saveCsv(*table->model(), path, &error))
        return true;
    QMessageBox::warning(this, windowTitle(), error);
    return false;
}
