// The feature tree item: child access, removal without destruction,
// positions, record replacement and the ownership of the subtree.
#include "featuretree/FeatureTreeItem.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstring>
#include <memory>

// Exercises the tree item by itself, with no model and no camera. Records come from named() and
// are linked into a tree by addChild(). The topmost item belongs to the test and the items below
// it belong to their parents, so a test frees only the top and whatever it has taken out. This
// declaration lets a QVariant carry a shared_ptr<int>, which the destruction test uses to count
// living records.
Q_DECLARE_METATYPE(std::shared_ptr<int>)

namespace {

// Cuts a name that is too long to the field's size and always terminates it. Without a second
// argument the record's value is an invalid QVariant.
kyrFeatureData named(const char* name, const QVariant& value = QVariant())
{
    kyrFeatureData data;
    std::snprintf(data.parameter.name, sizeof(data.parameter.name), "%s", name);
    data.value = value;
    return data;
}

// The constructor only stores the link upwards; the parent lists the child once appendChild() has
// run, so both steps are needed. The returned pointer is for looking at the item, since the parent
// now owns it.
FeatureTreeItem* addChild(FeatureTreeItem* parent, const char* name, const QVariant& value = QVariant())
{
    auto* item = new FeatureTreeItem(named(name, value), parent);
    parent->appendChild(item);
    return item;
}

} // namespace

TEST(FeatureTreeItem, ChildrenPositionsAndRemoval)
{
    FeatureTreeItem root(named("Root"), nullptr);
    FeatureTreeItem* a = addChild(&root, "A");
    FeatureTreeItem* b = addChild(&root, "B");
    FeatureTreeItem* c = addChild(&root, "C");

    EXPECT_EQ(root.childCount(), 3);
    // With three children the valid rows are 0 to 2; a row on either side gives null instead of
    // failing.
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_EQ(root.child(3), nullptr);
    // An item without a parent reports row 0, unlike a removed item, which reports -1 further
    // down.
    EXPECT_EQ(root.childIndex(), 0);
    EXPECT_EQ(a->childIndex(), 0);
    EXPECT_EQ(c->childIndex(), 2);
    EXPECT_EQ(b->parent(), &root);
    EXPECT_EQ(root.parent(), nullptr);

    // Rows out of range are ignored, so the count stays at three.
    root.removeItem(-1);
    root.removeItem(3);
    EXPECT_EQ(root.childCount(), 3);

    // The removed item lives on until its owner deletes it; its former next
    // sibling takes its row.
    root.removeItem(1);
    // The parent will no longer delete this item, so the test has to. Declared after root, it is
    // destroyed first, and root is still alive when childIndex() looks for the item there.
    std::unique_ptr<FeatureTreeItem> removed(b);
    EXPECT_EQ(root.child(1), c);
    EXPECT_EQ(c->childIndex(), 1);
    EXPECT_EQ(removed->childIndex(), -1) << "the parent no longer lists it";
    EXPECT_EQ(removed->record().parameter.name, "B");
}

TEST(FeatureTreeItem, RecordUpdatesKeepFlagAndLinks)
{
    FeatureTreeItem root(named("Root"), nullptr);
    FeatureTreeItem* item = addChild(&root, "Width", qlonglong(5));
    // This child is here to show that replacing the record leaves the subtree alone.
    addChild(item, "Child");
    EXPECT_TRUE(item->pollingEnabled);
    item->pollingEnabled = false;

    // Polling was switched off on the item and not in a record, so a freshly made record cannot
    // carry the setting over; updateData() has to leave it untouched.
    kyrFeatureData fresh = named("Width", qlonglong(9));
    fresh.displayNames << "x";
    fresh.tooltip = "tip";
    item->updateData(fresh);
    EXPECT_FALSE(item->pollingEnabled);
    EXPECT_EQ(item->childCount(), 1);
    EXPECT_EQ(item->parent(), &root);
    EXPECT_EQ(item->data().value, QVariant(qlonglong(9)));
    EXPECT_EQ(item->data().tooltip, "tip");

    item->updateValue(qlonglong(11));
    EXPECT_EQ(item->data().value, QVariant(qlonglong(11)));
    EXPECT_EQ(item->data().tooltip, "tip") << "only the value is replaced";
    EXPECT_EQ(item->data().displayNames, QStringList({"x"}));
}

TEST(FeatureTreeItem, DestroyingAnItemDestroysEachDescendantOnce)
{
    // Every record holds its own reference to one shared counter: the count
    // drops back to one when every item is gone, and a second destruction
    // of any item would crash.
    auto counter = std::make_shared<int>(0);
    // Each call copies the shared pointer into a new QVariant, so each record adds one reference.
    auto token = [&counter] { return QVariant::fromValue(counter); };
    auto* root = new FeatureTreeItem(named("Root", token()), nullptr);
    for (int i = 0; i < 3; ++i) {
        FeatureTreeItem* category = addChild(root, "Category", token());
        for (int j = 0; j < 4; ++j) {
            addChild(addChild(category, "Feature", token()), "Entry", token());
        }
    }
    // One for the counter itself, one for the root, and nine for each of three categories: its
    // own, four features and four entries. That makes 1 + 1 + 27 = 29.
    EXPECT_EQ(counter.use_count(), 1 + 1 + 3 * (1 + 4 * 2));
    delete root;
    EXPECT_EQ(counter.use_count(), 1);
}

TEST(FeatureTreeItem, RecordComesBackWhole)
{
    // Every field set, texts of every length up to the field's room and as
    // many valid values as the record holds: the item hands back the same
    // bytes, after the first making and after a replacement.
    for (size_t length : {size_t(0), size_t(1), size_t(40), KYR::KYR_TEXT_SIZE - 1}) {
        for (uint64_t count : {uint64_t(0), uint64_t(3), uint64_t(KYR::KYR_MAX_VALID_VALUES)}) {
            SCOPED_TRACE(testing::Message() << length << " characters, " << count << " valid values");
            kyrFeatureData data;
            KYR::kyrFeatureParameter& p = data.parameter;
            p.type = KYR::KYR_ENUMERATION_TYPE;
            p.visibility = KYR::KYR_VISIBILITY_GURU;
            p.accessMode = KYR::KYR_ACCESSMODE_READ_WRITE;
            p.displayNotation = KYR::KYR_NOTATION_SCIENTIFIC;
            p.representation = KYR::KYR_REPRESENTATION_HEX_NUMBER;
            p.displayPrecision = -3;
            p.valueInt = -5;
            p.incrementInt = 7;
            p.minimumInt = -1000;
            // Needs more than 32 bits, so a narrowing on the way through the item would show.
            p.maximumInt = 1LL << 40;
            for (uint64_t i = 0; i < count; ++i) {
                // Gives -9, -8, -5, 0, 7 and so on: negative and positive values, none of them
                // repeated.
                p.validValues[i] = static_cast<int64_t>(i * i) - 9;
            }
            p.validValueCount = count;
            p.valueFloat = 1.25;
            p.incrementFloat = 0.5;
            p.minimumFloat = -2.75;
            p.maximumFloat = 1e300;
            p.maximumStringLength = 64;
            p.treeLevel = 12;
            p.enumCounter = 9;
            p.enumIndex = -2;
            p.featureRegLength = 4096;
            p.featureRegAddress = 0x12345678;
            p.isFeature = true;
            p.isLittleEndian = true;
            char* texts[] = {p.valueString, p.displayName, p.name, p.tooltip, p.valueUnit};
            for (size_t t = 0; t < 5; ++t) {
                for (size_t i = 0; i < length; ++i) {
                    // Each field starts one letter later than the one before ("abc", "bcd",
                    // "cde"), so two swapped fields do not compare equal. No terminator is written
                    // here; it comes from the fresh record.
                    texts[t][i] = static_cast<char>('a' + (i + t) % 26);
                }
            }
            data.value = QVariant(qlonglong(42));
            data.displayNames << "One" << "Two";
            data.entryNames << "E1" << "E2";
            data.tooltip = "Qt tip";

            for (int pass = 0; pass < 2; ++pass) {
                // The first pass checks the constructor. The second starts from a different record
                // and replaces it, so leftovers of the old one would be noticed.
                FeatureTreeItem item(pass == 0 ? data : named("Other", qlonglong(1)), nullptr);
                if (pass == 1) {
                    item.updateData(data);
                }
                const kyrFeatureData back = item.data();
                // Compares the whole structure, including the unused ends of the texts and of the
                // value list, so data() must give those back unchanged too.
                EXPECT_EQ(std::memcmp(&back.parameter, &data.parameter, sizeof(data.parameter)), 0);
                EXPECT_EQ(back.value, data.value);
                EXPECT_EQ(back.displayNames, data.displayNames);
                EXPECT_EQ(back.entryNames, data.entryNames);
                EXPECT_EQ(back.tooltip, data.tooltip);
                EXPECT_EQ(item.record().parameter.name, QByteArray(p.name));
                // The item's own record lists just the values in use, not the full capacity of the
                // array.
                EXPECT_EQ(item.record().parameter.validValues.size(), count);
            }
        }
    }
}
