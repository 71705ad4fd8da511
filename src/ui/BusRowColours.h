#pragma once

#include <QIdentityProxyModel>

// The bus monitor's rows as the table shows them: a row with a fault stands out.
class BusRowColours : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
