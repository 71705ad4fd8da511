/*
 * Passes every role through unchanged except background and foreground. On a row whose FaultRole
 * is true, these become a pale red background and dark red text.
 */
#include "BusRowColours.h"

#include "busmonitor/BusMonitorModel.h"

#include <QBrush>
#include <QColor>

QVariant BusRowColours::data(const QModelIndex& index, int role) const
{
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
        if (!QIdentityProxyModel::data(index, BusMonitorModel::FaultRole).toBool())
            return QIdentityProxyModel::data(index, role);
        return role == Qt::BackgroundRole ? QBrush(QColor(255, 200, 200))
                                          : QBrush(QColor(128, 0, 0));
    }
    return QIdentityProxyModel::data(index, role);
}
