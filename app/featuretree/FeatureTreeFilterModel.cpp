/*
 * Decides which rows of a feature tree the view gets by reading the source model's records
 * directly, so with a source that is not a FeatureTreeModel no row is accepted.
 */
#include "featuretree/FeatureTreeFilterModel.h"

#include "featuretree/FeatureTreeItem.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeText.h"

FeatureTreeFilterModel::FeatureTreeFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // A parent that fails the test itself stays as long as something below it passes, so a match
    // deep in the tree remains reachable.
    setRecursiveFilteringEnabled(true);
}

QList<QModelIndex> FeatureTreeFilterModel::getPersistentIndexList() const
{
    return persistentIndexList();
}

bool FeatureTreeFilterModel::isAllParentNodesVisible(const QModelIndex& sourceIndex) const
{
    auto* source = qobject_cast<FeatureTreeModel*>(sourceModel());
    if (source == nullptr || !sourceIndex.isValid()) {
        return false;
    }
    QModelIndex current = sourceIndex;
    while (true) {
        // The item itself is tested first, then each ancestor. An index of another model, such as
        // this proxy's own, has no record and gives false.
        const FeatureTreeRecord* record = source->itemRecord(current);
        if (record == nullptr) {
            return false;
        }
        if (record->parameter.accessMode < KYR::KYR_ACCESSMODE_READ_ONLY) {
            return false;
        }
        // The root item has no index: an item without a parent index hangs
        // directly under it.
        const QModelIndex parentIndex = current.parent();
        if (!parentIndex.isValid()) {
            return true;
        }
        current = parentIndex;
    }
}

bool FeatureTreeFilterModel::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    auto* source = qobject_cast<FeatureTreeModel*>(sourceModel());
    if (source == nullptr) {
        return false;
    }
    const FeatureTreeRecord* record = source->itemRecord(source->index(row, 0, parent));
    if (record == nullptr || record->parameter.accessMode < KYR::KYR_ACCESSMODE_READ_ONLY) {
        return false;
    }
    // The expression may match anywhere in the name, so "Gain" finds "GainAuto"; an empty one
    // matches at position 0.
    return FeatureTreeText::latin1(record->parameter.displayName).indexOf(filterRegExp()) != -1;
}
