// The filter between a feature tree model and its view: hides features that
// are not available and narrows the tree to the features whose display name
// matches the search expression, keeping the parents of every match.
#pragma once

#include <QList>
#include <QModelIndex>
#include <QSortFilterProxyModel>

class FeatureTreeFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit FeatureTreeFilterModel(QObject* parent);

    QList<QModelIndex> getPersistentIndexList() const;
    // Whether the item of a source index and all its ancestors are available.
    bool isAllParentNodesVisible(const QModelIndex& sourceIndex) const;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
};
