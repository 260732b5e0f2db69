// One node of the feature tree model: the model's own copy of one feature's
// description and value, the feature's polling flag and the links to its
// parent and children.
#pragma once

#include "device/FeatureManagerQt.h"

#include <QVariant>
#include <QVector>

class FeatureTreeItem {
public:
    // Copies `data` whole; does not add itself to `parent` (the builder
    // appends it right after).
    FeatureTreeItem(const kyrFeatureData& data, FeatureTreeItem* parent);
    ~FeatureTreeItem();

    FeatureTreeItem(const FeatureTreeItem&) = delete;
    FeatureTreeItem& operator=(const FeatureTreeItem&) = delete;

    // Takes ownership of `item` and appends it to the children.
    void appendChild(FeatureTreeItem* item);
    // The child at `row`, or null when there is none.
    FeatureTreeItem* child(int row) const;
    int childCount() const;
    // The position among the parent's children; 0 without parent, -1 when
    // the parent does not list this item.
    int childIndex() const;
    FeatureTreeItem* parent() const;
    // Takes the child at `row` out of the list without destroying it.
    void removeItem(int row);

    // A copy of the record.
    kyrFeatureData data() const;
    // The record itself, for readers that need no copy.
    const kyrFeatureData& record() const { return m_data; }
    void updateData(const kyrFeatureData& data);
    void updateValue(const QVariant& value);

    // Invalidations of a feature whose flag is false are ignored.
    bool pollingEnabled = true;

private:
    kyrFeatureData m_data;
    FeatureTreeItem* m_parent;
    QVector<FeatureTreeItem*> m_children;
    // Where this item was last seen among its parent's children; saves the
    // search of the parent's list in the common case.
    mutable int m_rowHint = -1;
};
