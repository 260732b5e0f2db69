/*
 * Shrinks the SDK's fixed-size feature record to what it really holds, expands it again on demand,
 * and links such records into a tree. An item owns its children and only points at its parent;
 * appending and removing do not touch that pointer, so it must be right from construction. Readers
 * either look at the compact record or pay for a full copy. Updates swap the record while the
 * item, its links and its polling flag stay.
 */
#include "featuretree/FeatureTreeItem.h"

#include "featuretree/FeatureTreeText.h"

#include <algorithm>
#include <tuple>

using FeatureTreeText::bytes;

namespace {

// The numbers of a feature's record, which the SDK's record and the kept one
// name alike, from one to the other.
template <class To, class From>
void copyNumbers(To& to, const From& from)
{
    // Each number has to be listed here and in fields() as well: one missing here is lost on the
    // way in and out, one missing there lets two different records compare equal.
    to.type = from.type;
    to.visibility = from.visibility;
    to.accessMode = from.accessMode;
    to.displayNotation = from.displayNotation;
    to.representation = from.representation;
    to.displayPrecision = from.displayPrecision;
    to.enumIndex = from.enumIndex;
    to.isFeature = from.isFeature;
    to.isLittleEndian = from.isLittleEndian;
    to.enumCounter = from.enumCounter;
    to.valueInt = from.valueInt;
    to.incrementInt = from.incrementInt;
    to.minimumInt = from.minimumInt;
    to.maximumInt = from.maximumInt;
    to.validValueCount = from.validValueCount;
    to.valueFloat = from.valueFloat;
    to.incrementFloat = from.incrementFloat;
    to.minimumFloat = from.minimumFloat;
    to.maximumFloat = from.maximumFloat;
    to.maximumStringLength = from.maximumStringLength;
    to.treeLevel = from.treeLevel;
    to.featureRegLength = from.featureRegLength;
    to.featureRegAddress = from.featureRegAddress;
}

// The fields of a kept record's description, for comparisons.
auto fields(const FeatureTreeRecord::Parameter& p)
{
    return std::tie(p.type, p.visibility, p.accessMode, p.displayNotation, p.representation, p.displayPrecision,
                    p.enumIndex, p.isFeature, p.isLittleEndian, p.enumCounter, p.valueInt, p.incrementInt,
                    p.minimumInt, p.maximumInt, p.validValueCount, p.valueFloat, p.incrementFloat, p.minimumFloat,
                    p.maximumFloat, p.maximumStringLength, p.treeLevel, p.featureRegLength, p.featureRegAddress,
                    p.valueString, p.displayName, p.name, p.tooltip, p.valueUnit, p.validValues);
}

} // namespace

FeatureTreeRecord::FeatureTreeRecord(const kyrFeatureData& data)
    : value(data.value)
    , displayNames(data.displayNames)
    , entryNames(data.entryNames)
    , tooltip(data.tooltip)
{
    const KYR::kyrFeatureParameter& from = data.parameter;
    Parameter& to = parameter;
    copyNumbers(to, from);
    to.valueString = bytes(from.valueString);
    to.displayName = bytes(from.displayName);
    to.name = bytes(from.name);
    to.tooltip = bytes(from.tooltip);
    to.valueUnit = bytes(from.valueUnit);
    // The count comes from the SDK's record, so it is capped at the array's room before anything
    // is read; the uncapped number stays in validValueCount. A count of 3 keeps three entries.
    const size_t count = std::min<uint64_t>(from.validValueCount, KYR::KYR_MAX_VALID_VALUES);
    to.validValues.assign(from.validValues, from.validValues + count);
}

kyrFeatureData FeatureTreeRecord::full() const
{
    kyrFeatureData data;
    KYR::kyrFeatureParameter& to = data.parameter;
    const Parameter& from = parameter;
    copyNumbers(to, from);
    FeatureTreeText::copy(to.valueString, from.valueString.constData());
    FeatureTreeText::copy(to.displayName, from.displayName.constData());
    FeatureTreeText::copy(to.name, from.name.constData());
    FeatureTreeText::copy(to.tooltip, from.tooltip.constData());
    FeatureTreeText::copy(to.valueUnit, from.valueUnit.constData());
    // Fits because the constructor keeps at most KYR_MAX_VALID_VALUES entries; code that fills
    // validValues by hand has to respect that too.
    std::copy(from.validValues.begin(), from.validValues.end(), to.validValues);
    data.value = value;
    data.displayNames = displayNames;
    data.entryNames = entryNames;
    data.tooltip = tooltip;
    return data;
}

bool FeatureTreeRecord::operator==(const FeatureTreeRecord& other) const
{
    return fields(parameter) == fields(other.parameter) && value == other.value &&
        displayNames == other.displayNames && entryNames == other.entryNames && tooltip == other.tooltip;
}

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
    // Each item's children move to the list before it is deleted, so its own destructor finds none
    // and does not recurse.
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
        // The size before the append is the row the item gets. A null is appended too and takes up
        // a row.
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
    // The remembered row counts only if this item still sits there. After removeItem(0) the item
    // from row 2 is at row 1, its hint 2 fails, and the search below finds and stores 1.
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
        // The caller owns the item from here on. It still points at this parent, whose list no
        // longer has it, so its childIndex() becomes -1.
        m_children.remove(row);
    }
}

kyrFeatureData FeatureTreeItem::data() const
{
    return m_data.full();
}

void FeatureTreeItem::updateData(const kyrFeatureData& data)
{
    m_data = FeatureTreeRecord(data);
}

void FeatureTreeItem::updateValue(const QVariant& value)
{
    // Only the QVariant changes; the numbers and texts of the description stay as last read.
    m_data.value = value;
}
