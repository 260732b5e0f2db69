// Camera descriptions whose feature graph is no tree: categories and
// selectors that list themselves, directly or through others, and chains far
// deeper than any thread's stack. Opening the camera, its feature list and
// the SDK's walk of the whole tree must survive them, name each cycle once
// and go on without it.
#include "DiscoverySupport.h"

#include "kyrLegacy.h"

#include "gentl/FeatureList.h"
#include "gentl/TLDevice.h"

#include <pthread.h>

#include <functional>

using namespace disctest;
using namespace KYR;

namespace {

// Builders turn names into XML elements, and a test joins them between this header and kFooter
// into one complete description. GraphCamera writes that text to a temporary file and installs a
// simulated producer whose one camera points at it. Each test then initialises the SDK, opens the
// camera by its serial number G1 and reads the features in two ways: through the FeatureList of
// the opened device and through kyrGetFeatureListSized. The tests call kyrClose before the
// GraphCamera goes out of scope and deletes its folder.
const char* const kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Graph\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\""
    " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\""
    " MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"00000000-0000-0000-0000-000000000001\""
    " VersionGuid=\"00000000-0000-0000-0000-000000000002\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
// Closes the element that kHeader opens. The port is a node of its own, so it adds one to the size
// of the feature list.
const char* const kFooter = "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";

// The order of `features` is the order in which the walk is expected to list them. A name may be
// used before its own element is written, which is what makes cycles possible.
std::string category(const std::string& name, const std::vector<std::string>& features)
{
    std::string x = "  <Category Name=\"" + name + "\">\n";
    for (const auto& f : features) {
        x += "    <pFeature>" + f + "</pFeature>\n";
    }
    return x + "  </Category>\n";
}

std::string integer(const std::string& name) { return "  <Integer Name=\"" + name + "\"><Value>7</Value></Integer>\n"; }

// The edges are pSelected entries, not pFeature, so a cycle of selectors exists without any
// category in it. The enumeration's value 0 matches its one entry, All.
std::string selector(const std::string& name, const std::vector<std::string>& selected)
{
    std::string x = "  <Enumeration Name=\"" + name + "\">\n";
    for (const auto& s : selected) {
        x += "    <pSelected>" + s + "</pSelected>\n";
    }
    return x + "    <EnumEntry Name=\"All\"><Value>0</Value></EnumEntry>\n    <Value>0</Value>\n  </Enumeration>\n";
}

// Root -> C1 -> C2 -> ... -> C<depth - 1> -> the integer C<depth>.
std::string chain(int depth)
{
    std::string x = kHeader;
    // A link with six-digit numbers takes 67 characters, so 80 per level avoids regrowing the
    // string: 16,000,000 bytes for 200,000 levels.
    x.reserve(static_cast<size_t>(depth) * 80);
    x += category("Root", {"C1"});
    // chain(3) writes Root to C1, C1 to C2 and C2 to C3, then the integer C3. With a depth of 1
    // the loop is skipped and C1 itself is the integer.
    for (int i = 1; i < depth; ++i) {
        x += "  <Category Name=\"C" + std::to_string(i) + "\"><pFeature>C" + std::to_string(i + 1) +
             "</pFeature></Category>\n";
    }
    return x + integer("C" + std::to_string(depth)) + kFooter;
}

// One simulated camera that serves `xml` as its description.
struct GraphCamera {
    TempDir dir;
    std::string folder;
    explicit GraphCamera(const std::string& xml)
    {
        folder = dir.sub("p");
        const std::string file = dir.path() + "/camera.xml";
        writeFile(file, xml);
        // The description travels in the camera's extra JSON, which camJson appends right after
        // the serial number, hence the leading comma. The path goes in unescaped.
        installProducer(folder, "graph.cti",
                        producerJson("graph.cti", {{Cam{"D1", "Velmarinth", "M", "G1", ",\"description\":\"" + file +
                                                                                             "\""}}}));
    }
};

std::shared_ptr<GenTLCpp::FeatureList> remoteList(kyrHandle device)
{
    std::shared_ptr<GenTLCpp::Device> object;
    if (HandleMap::getInstance()->getObj(device, object) != KYR_SUCCESS) {
        return nullptr;
    }
    return object->getRemoteFeatureList();
}

struct Listed {
    std::string name;
    int64_t level;
    bool operator==(const Listed& o) const { return name == o.name && level == o.level; }
};
// GoogleTest prints a failed comparison through this operator, for example B@1. It has to stay in
// the namespace of Listed to be found.
std::ostream& operator<<(std::ostream& os, const Listed& l) { return os << l.name << "@" << l.level; }

std::vector<Listed> featureList(kyrHandle device, size_t capacity, kyrErr* result = nullptr,
                                uint8_t* maxLevel = nullptr)
{
    std::vector<kyrFeatureParameter> records(capacity);
    // Zeroed, so that a call that fails without touching it leaves featureCount at 0 and the
    // result empty.
    kyrFeatureListInfo info{};
    info.features = records.data();
    const kyrErr err = kyrGetFeatureListSized(device, &info, capacity, 1);
    if (result != nullptr) {
        *result = err;
    }
    if (maxLevel != nullptr) {
        *maxLevel = info.maxLevel;
    }
    std::vector<Listed> out;
    // Reads as many records as the call reports, so `capacity` must cover the whole walk. The
    // names are copied because `records` ends with this function.
    for (int32_t i = 0; i < info.featureCount; ++i) {
        out.push_back(Listed{records[i].name, records[i].treeLevel});
    }
    return out;
}

// Runs `work` on a thread of its own with a stack of `bytes`: a walk that
// recurses once per level of the description overflows it long before the
// description ends.
void onSmallStack(size_t bytes, std::function<void()> work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    // The thread gets a pointer to the parameter `work`, which stays valid because the join below
    // waits for the thread. The join also makes what `work` stored by reference visible to the
    // caller.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace

TEST(DescriptionGraph, CyclesAreNamedOnceAndLeftOut)
{
    struct Case {
        const char* what;
        std::string xml;
        const char* cycleAt;
        std::vector<Listed> listed; // kyrGetFeatureList, in walk order
        std::vector<const char*> inFeatureList;
    };
    // The nine-line description whose only category lists itself.
    const std::string selfListing =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"Cycle\" VendorName=\"Test\" StandardNameSpace=\"None\" "
        "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
        "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
        "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
        "  <Category Name=\"Root\" NameSpace=\"Standard\">\n"
        "    <pFeature>Root</pFeature>\n"
        "  </Category>\n"
        "  <Port Name=\"Device\" NameSpace=\"Standard\">\n"
        "    <ToolTip>Port</ToolTip>\n"
        "  </Port>\n"
        "</RegisterDescription>\n";
    // In the second case the walk goes from A to B, drops B's link back to A, lists Gain at level
    // 2 and returns to After at level 0; Root itself is not listed. In the third, Second appears
    // below First at level 1 and not again at level 0, although Root lists it too.
    const std::vector<Case> cases = {
        {"a category that lists itself", selfListing, "Root", {}, {"Root"}},
        {"two categories that list each other",
         kHeader + category("Root", {"A", "After"}) + category("A", {"B"}) + category("B", {"A", "Gain"}) +
             integer("Gain") + integer("After") + kFooter,
         "A",
         {{"A", 0}, {"B", 1}, {"Gain", 2}, {"After", 0}},
         {"Root", "A", "B", "Gain", "After"}},
        {"selectors that select each other",
         kHeader + category("Root", {"First", "Second", "After"}) + selector("First", {"Second"}) +
             selector("Second", {"First"}) + integer("After") + kFooter,
         "First",
         {{"First", 0}, {"Second", 1}, {"After", 0}},
         {"Root", "After"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphCamera camera(c.xml);
        initSdk();
        // The counts below are exact, so messages of the previous case must be gone before this
        // camera is opened.
        LogCapture::clear();
        const kyrHandle device = discoverAndOpen(camera.folder, "G1");
        ASSERT_NE(device, 0u);
        auto list = remoteList(device);
        ASSERT_NE(list, nullptr);
        for (const char* name : c.inFeatureList) {
            EXPECT_NE(list->getFeatureByName(name), nullptr) << name;
        }
        // Opening the camera and walking its features report the cycle in different words, so each
        // message is counted after its own step.
        EXPECT_EQ(LogCapture::count(std::string("the node ") + c.cycleAt + " is listed below itself"), 1u);

        // Starts as an error, so the success checked below must come from the call.
        kyrErr result = KYR_ERR_UNKNOWN;
        EXPECT_EQ(featureList(device, 16, &result), c.listed);
        EXPECT_EQ(result, KYR_SUCCESS);
        EXPECT_EQ(LogCapture::count(std::string("The feature ") + c.cycleAt + " is listed below itself"), 1u);

        EXPECT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
    }
}

TEST(DescriptionGraph, DeepChainsNeedNoDeepStack)
{
    {
        // The feature list indexes every level of a 200,000-level chain.
        GraphCamera camera(chain(200000));
        initSdk();
        const kyrHandle device = discoverAndOpen(camera.folder, "G1");
        ASSERT_NE(device, 0u);
        auto list = remoteList(device);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->size(), 200001u + 1u); // Root, C1..C200000 and the port
        EXPECT_NE(list->getFeatureByName("C200000"), nullptr);
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
    }
    {
        // The walk of the whole tree, on a thread whose stack a walk that
        // recursed per level would overrun many times over. The largest
        // level is reported in 8 bits.
        constexpr int kDepth = 3000;
        GraphCamera camera(chain(kDepth));
        initSdk();
        const kyrHandle device = discoverAndOpen(camera.folder, "G1");
        ASSERT_NE(device, 0u);
        std::vector<Listed> listed;
        kyrErr result = KYR_ERR_UNKNOWN;
        uint8_t maxLevel = 0;
        // 512 KiB over 3000 levels leaves about 174 bytes a level. The camera is opened on the
        // test's own thread; this walk alone runs on the small stack.
        onSmallStack(512 * 1024, [&] { listed = featureList(device, kDepth + 1, &result, &maxLevel); });
        // The deepest level, 2999, is held at the largest 8-bit value; plain truncation would give
        // 183.
        EXPECT_EQ(maxLevel, 255);
        EXPECT_EQ(result, KYR_SUCCESS);
        // Stops the test on a wrong size, since front() and back() must not be called on an empty
        // vector.
        ASSERT_EQ(listed.size(), static_cast<size_t>(kDepth));
        EXPECT_EQ(listed.front(), (Listed{"C1", 0}));
        EXPECT_EQ(listed.back(), (Listed{"C3000", kDepth - 1}));
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
    }
}
