/*
 * A live unit health table: UnitHealthModel seen through HealthTableProxy, sorted by address at
 * the start, with a line of bus-wide counters above it. Copy and CSV export both call static
 * UnitHealthModel helpers with the proxy, so they see rows in the order shown. The counter line is
 * rebuilt from the model's snapshot on every dataChanged or reset.
 */
#include "frmHealth.h"

#include "HealthTableProxy.h"
#include "monitor/UnitHealth.h"
#include "monitor/UnitHealthModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// The model is held by const reference: this window only reads it and never changes it.
frmHealth::frmHealth(UnitHealthModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(model), m_proxy(new HealthTableProxy(this)),
      m_table(new QTableView(this)), m_busCounters(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Unit Health"));
    m_proxy->setSourceModel(&model);
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(UnitHealthModel::AddressColumn, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // With ActionsContextMenu, the right-click menu lists the table's own actions, here Copy and
    // Save as CSV.
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* copy = new QAction(QStringLiteral("&Copy"), m_table);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut fires only while the focus is in the table.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &frmHealth::copySelection);
    m_table->addAction(copy);
    auto* save = new QAction(QStringLiteral("Save as CSV..."), m_table);
    connect(save, &QAction::triggered, this, &frmHealth::chooseCsvFile);
    m_table->addAction(save);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_busCounters);
    layout->addWidget(m_table);
    // Any change to any cell, or a reset, redraws the whole counter line, because the counters
    // come from snapshot().bus and not from a cell.
    connect(&model, &QAbstractItemModel::dataChanged, this, &frmHealth::showBusCounters);
    connect(&model, &QAbstractItemModel::modelReset, this, &frmHealth::showBusCounters);
    showBusCounters();
    resize(960, 560);
}

QString frmHealth::busCountersText() const
{
    const BusCounters& bus = m_model.snapshot().bus;
    return QStringLiteral("Bytes received %1    Frames dropped %2    Replies naming no unit %3    "
                          "Replies naming another unit %4")
        .arg(bus.bytesReceived)
        .arg(bus.framesDropped)
        .arg(bus.repliesNamingNoUnit)
        .arg(bus.repliesNamingOtherUnit);
}

void frmHealth::showBusCounters()
{
    m_busCounters->setText(busCountersText());
}

void frmHealth::copySelection()
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // With nothing selected, the clipboard is left as it was.
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(UnitHealthModel::tabSeparated(*m_proxy, rows));
}

void frmHealth::chooseCsvFile()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as CSV"),
                                                      QStringLiteral("UnitHealth.csv"),
                                                      QStringLiteral("CSV Files(*.csv)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        saveCsv(path);
}

bool frmHealth::saveCsv(const QString& path)
{
    QString error;
    // The proxy is passed so the file has the sorted order the user sees; on failure, error holds
    // the text the message box shows.
    if (UnitHealthModel::saveCsv(*m_proxy, path, &error))
        return true;
    QMessageBox::warning(this, windowTitle(), error);
    return false;
}
