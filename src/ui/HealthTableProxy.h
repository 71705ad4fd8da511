#pragma once

#include <QSortFilterProxyModel>

// The health table as the window shows it: sorted by the numbers and times
// behind the texts, the state column painted in its lamp's colour.
class HealthTableProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit HealthTableProxy(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
