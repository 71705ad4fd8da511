#pragma once

#include <QSortFilterProxyModel>

// An alarm list as the window shows it: sorted by the times behind the
// texts; an alarm nobody has acknowledged stands out in bold, on the blue of
// an alarm lamp while it is active, on a pale blue once cleared.
class AlarmTableProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit AlarmTableProxy(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
