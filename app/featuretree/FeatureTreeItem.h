// One node of the feature tree model: the model's own copy of one feature's
// description and value, the feature's polling flag and the links to its
// parent and children.
#pragma once

#include "device/FeatureManagerQt.h"

#include <QByteArray>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <vector>

// What an item keeps of a feature's record: every number of the description
// as the SDK gave it, and its texts and valid values only as long as they
// are. The record as the SDK fills it is some kilobytes, nearly all of it
// unused room for text, and a tree may hold hundreds of thousands of items.
// The members are named as those of kyrFeatureData.
struct FeatureTreeRecord {
    struct Parameter {
        KYR::kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
        KYR::kyrFeatureVisibility visibility = KYR::KYR_VISIBILITY_UNKNOWN;
        KYR::kyrAccessMode accessMode = KYR::KYR_ACCESSMODE_UNKNOWN;
        KYR::kyrDisplayNotation displayNotation = KYR::KYR_NOTATION_AUTOMATIC;
        KYR::kyrRepresentation representation = KYR::KYR_REPRESENTATION_LINEAR;
        int8_t displayPrecision = 0;
        int8_t enumIndex = 0;
        bool isFeature = false;
        bool isLittleEndian = false;
        uint32_t enumCounter = 0;
        int64_t valueInt = 0;
        int64_t incrementInt = 0;
        int64_t minimumInt = 0;
        int64_t maximumInt = 0;
        uint64_t validValueCount = 0;
        double valueFloat = 0;
        double incrementFloat = 0;
        double minimumFloat = 0;
        double maximumFloat = 0;
        int64_t maximumStringLength = 0;
        int64_t treeLevel = 0;
        int64_t featureRegLength = 0;
        int64_t featureRegAddress = 0;
        // Up to the first zero of the record's field.
        QByteArray valueString;
        QByteArray displayName;
        QByteArray name;
        QByteArray tooltip;
        QByteArray valueUnit;
        // The first validValueCount entries (at most the record's room).
        std::vector<int64_t> validValues;
    } parameter;
    QVariant value;
    QStringList displayNames;
    QStringList entryNames;
    QString tooltip;

    FeatureTreeRecord() = default;
    explicit FeatureTreeRecord(const kyrFeatureData& data);
    // The record in full: what it was made from, with every byte beyond a
    // text's end and beyond the valid values zero.
    kyrFeatureData full() const;
    // Every field equal (a floating-point NaN equals nothing).
    bool operator==(const FeatureTreeRecord& other) const;
    bool operator!=(const FeatureTreeRecord& other) const { return !(*this == other); }
};

class FeatureTreeItem {
public:
    // Keeps what `data` describes; does not add itself to `parent` (the
    // builder appends it right after).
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

    // The record in full.
    kyrFeatureData data() const;
    // What the item keeps of the record, for readers that need no copy.
    const FeatureTreeRecord& record() const { return m_data; }
    void updateData(const kyrFeatureData& data);
    void updateValue(const QVariant& value);

    // Invalidations of a feature whose flag is false are ignored.
    bool pollingEnabled = true;

private:
    FeatureTreeRecord m_data;
    FeatureTreeItem* m_parent;
    QVector<FeatureTreeItem*> m_children;
    // Where this item was last seen among its parent's children; saves the
    // search of the parent's list in the common case.
    mutable int m_rowHint = -1;
};
