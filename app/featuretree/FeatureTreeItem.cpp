#include "featuretree/FeatureTreeItem.h"

FeatureTreeItem::FeatureTreeItem(const kyrFeatureData& data, FeatureTreeItem* parent)
    : m_data(data)
    , m_parent(parent)
{
}

// The items below go level by level, so that a very deep tree does not take
// one nested destructor call per level.
FeatureTreeItem::~FeatureTreeItem()
{
    QVector<FeatureTreeItem*> pending;
    pending.swap(m_children);
    while (!pending.isEmpty()) {
        FeatureTreeItem* item = pending.takeLast();
        if (item != nullptr) {
            pending += item->m_children;
            item->m_children.clear();
            delete item;
        }
    }
}

void FeatureTreeItem::appendChild(FeatureTreeItem* item)
{
    if (item != nullptr) {
        item->m_rowHint = m_children.size();
    }
    m_children.append(item);
}

FeatureTreeItem* FeatureTreeItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int FeatureTreeItem::childCount() const
{
    return m_children.size();
}

int FeatureTreeItem::childIndex() const
{
    if (m_parent == nullptr) {
        return 0;
    }
    const QVector<FeatureTreeItem*>& siblings = m_parent->m_children;
    if (m_rowHint >= 0 && m_rowHint < siblings.size() && siblings.at(m_rowHint) == this) {
        return m_rowHint;
    }
    m_rowHint = siblings.indexOf(const_cast<FeatureTreeItem*>(this));
    return m_rowHint;
}

FeatureTreeItem* FeatureTreeItem::parent() const
{
    return m_parent;
}

void FeatureTreeItem::removeItem(int row)
{
    if (row >= 0 && row < m_children.size()) {
        m_children.remove(row);
    }
}

kyrFeatureData FeatureTreeItem::data() const
{
    return m_data;
}

void FeatureTreeItem::updateData(const kyrFeatureData& data)
{
    m_data = data;
}

void FeatureTreeItem::updateValue(const QVariant& value)
{
    m_data.value = value;
}
