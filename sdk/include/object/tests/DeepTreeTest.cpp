// The feature manager over cameras whose categories are no ordinary tree: a
// chain of 200,000 levels is read, searched and freed, and a category that
// lists itself is read once, all on the test's own thread, whose stack a
// walk with one nested call per level would overrun many times over. Kept
// apart from the other object-layer tests: the chain's camera takes some
// hundred megabytes.
#include "DeepTree.h"
#include "ObjectRig.h"

#include <cstdio>
#include <string>

using namespace KYR;

TEST(FeatureManagerDeepTree, ChainOfTwoHundredThousandCategoriesIsReadAndFreedOnTheCallersStack)
{
    constexpr int kLevels = 200000;
    const std::string path = "/tmp/kyr_object_chain_" + std::to_string(getpid()) + ".xml";
    objtest::writeCategoryChain(path, kLevels);
    objtest::SimCamera sim(objtest::simConfig(1, ",\"description\":\"" + path + "\""));
    sim.start();
    auto camera = std::make_unique<objtest::TestCamera>(sim.device(0));
    camera->open(KYR_ACCESS_EXCLUSIVE, 5000);
    std::remove(path.c_str());
    auto features = camera->getFeatureManager();
    auto* manager = dynamic_cast<KYR::FeatureManager*>(features.get());
    ASSERT_NE(manager, nullptr);

    // Read again, which also frees the tree the open made.
    manager->update(*camera);
    const auto list = features->getFeatures();
    ASSERT_EQ(list.size(), size_t(kLevels) + 2);
    std::string name;
    for (size_t at : {size_t(0), size_t(1), size_t(kLevels), size_t(kLevels) + 1}) {
        list[at]->GetName(name);
        EXPECT_EQ(name, at == 0 ? "Root" : at == size_t(kLevels) + 1 ? "Gain" : "C" + std::to_string(at - 1));
    }
    EXPECT_EQ(features->getFeature("C123456"), list[123457]);
    EXPECT_EQ(features->getFeature("Gain"), list.back());
    long gain = 0;
    features->getValue("Gain", gain);
    EXPECT_EQ(gain, 3);

    std::shared_ptr<FeatureTreeNode> node = features->getFeatureTreeRoot();
    int depth = 0;
    while (node->children.size() == 1) {
        node = node->children.front();
        ++depth;
    }
    EXPECT_EQ(depth, kLevels + 1);
    EXPECT_EQ(node->feature, list.back());
    EXPECT_EQ(node->depth(), kLevels + 1);
    EXPECT_TRUE(node->isVisible());
    node.reset();
    features.reset();
    camera->close();
    camera.reset();
}

TEST(FeatureManagerDeepTree, CategoryListedBelowItselfIsReadOnce)
{
    const std::string path = "/tmp/kyr_object_self_" + std::to_string(getpid()) + ".xml";
    objtest::writeSelfListingCategory(path);
    objtest::SimCamera sim(objtest::simConfig(1, ",\"description\":\"" + path + "\""));
    sim.start();
    auto camera = std::make_unique<objtest::TestCamera>(sim.device(0));
    camera->open(KYR_ACCESS_EXCLUSIVE, 5000);
    std::remove(path.c_str());
    EXPECT_EQ(objtest::SimCamera::logged("the node Root is listed below itself"), 1) << "the SDK saw the cycle";
    auto features = camera->getFeatureManager();
    auto* manager = dynamic_cast<KYR::FeatureManager*>(features.get());
    ASSERT_NE(manager, nullptr);

    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read == 0 ? "as opened" : "read again");
        const auto list = features->getFeatures();
        ASSERT_EQ(list.size(), 1u);
        std::string name;
        list[0]->GetName(name);
        EXPECT_EQ(name, "Root");
        EXPECT_EQ(features->getFeature("Root"), list[0]);
        const std::shared_ptr<FeatureTreeNode> root = features->getFeatureTreeRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->feature, list[0]);
        EXPECT_TRUE(root->children.empty());
        manager->update(*camera);
    }
    features.reset();
    camera->close();
    camera.reset();
}
