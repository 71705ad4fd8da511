#pragma once

#include <QColor>
#include <QSortFilterProxyModel>

// An alarm list as the window shows it: sorted by the times behind the
// texts, by priority with the newest first within one; an alarm nobody has
// acknowledged stands out in bold, on the blue of an alarm lamp while it is
// active, on a pale blue once cleared. The priority's cell has its colour;
// a shelved unit's alarms are grey and in italics, standing out no more.
class AlarmTableProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit AlarmTableProxy(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The colour of a priority's cell: red, orange, yellow.
    static QColor priorityColour(int priority);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
