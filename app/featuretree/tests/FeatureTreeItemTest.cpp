// The feature tree item: child access, removal without destruction,
// positions, record replacement and the ownership of the subtree.
#include "featuretree/FeatureTreeItem.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<int>)

namespace {

kyrFeatureData named(const char* name, const QVariant& value = QVariant())
{
    kyrFeatureData data;
    std::snprintf(data.parameter.name, sizeof(data.parameter.name), "%s", name);
    data.value = value;
    return data;
}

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
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_EQ(root.child(3), nullptr);
    EXPECT_EQ(root.childIndex(), 0);
    EXPECT_EQ(a->childIndex(), 0);
    EXPECT_EQ(c->childIndex(), 2);
    EXPECT_EQ(b->parent(), &root);
    EXPECT_EQ(root.parent(), nullptr);

    root.removeItem(-1);
    root.removeItem(3);
    EXPECT_EQ(root.childCount(), 3);

    // The removed item lives on until its owner deletes it; its former next
    // sibling takes its row.
    root.removeItem(1);
    std::unique_ptr<FeatureTreeItem> removed(b);
    EXPECT_EQ(root.child(1), c);
    EXPECT_EQ(c->childIndex(), 1);
    EXPECT_EQ(removed->childIndex(), -1) << "the parent no longer lists it";
    EXPECT_STREQ(removed->record().parameter.name, "B");
}

TEST(FeatureTreeItem, RecordUpdatesKeepFlagAndLinks)
{
    FeatureTreeItem root(named("Root"), nullptr);
    FeatureTreeItem* item = addChild(&root, "Width", qlonglong(5));
    addChild(item, "Child");
    EXPECT_TRUE(item->pollingEnabled);
    item->pollingEnabled = false;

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
    auto token = [&counter] { return QVariant::fromValue(counter); };
    auto* root = new FeatureTreeItem(named("Root", token()), nullptr);
    for (int i = 0; i < 3; ++i) {
        FeatureTreeItem* category = addChild(root, "Category", token());
        for (int j = 0; j < 4; ++j) {
            addChild(addChild(category, "Feature", token()), "Entry", token());
        }
    }
    EXPECT_EQ(counter.use_count(), 1 + 1 + 3 * (1 + 4 * 2));
    delete root;
    EXPECT_EQ(counter.use_count(), 1);
}
