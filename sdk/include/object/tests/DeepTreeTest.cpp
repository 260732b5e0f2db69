// The feature manager over a camera whose categories form a chain of
// 200,000 levels: read, searched and freed without one nested call per
// level. Kept apart from the other object-layer tests: the features of such
// a camera take some gigabytes, too many for the sanitizer builds.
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
    std::unique_ptr<objtest::TestCamera> camera;
    objtest::runOnLargeStack([&] {
        sim.start();
        camera = std::make_unique<objtest::TestCamera>(sim.device(0));
        camera->open(KYR_ACCESS_EXCLUSIVE, 5000);
    });
    std::remove(path.c_str());
    auto features = camera->getFeatureManager();
    auto* manager = dynamic_cast<KYR::FeatureManager*>(features.get());
    ASSERT_NE(manager, nullptr);

    // Read again on this thread, which also frees the tree the open made.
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
    objtest::runOnLargeStack([&] {
        camera->close();
        camera.reset();
    });
}
