// Feature objects and the feature manager over the simulated camera.
#include "ObjectRig.h"
#include "UnimplementedGroups.h"

#include "core/Log.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace KYR;
using objtest::OpenCamera;

namespace {

class RecordingObserver : public FeatureObserverInterface {
public:
    void onFeatureChanged(const std::shared_ptr<Feature>& feature) override
    {
        std::string name;
        feature->GetName(name);
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name);
        threads.insert(std::this_thread::get_id());
        changed.notify_all();
    }
    size_t count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(names.begin(), names.end(), name));
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::set<std::thread::id> threads;
};

// Copies the process log's records as "<function>|<message>" lines while it
// lives.
class FunctionLog {
public:
    FunctionLog() : m_logger(Logger::processLogger()), m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text))
    {
        m_sink->set_pattern("%!|%v");
        if (m_logger) {
            m_logger->sinks().push_back(m_sink);
        }
    }
    ~FunctionLog()
    {
        if (m_logger) {
            auto& sinks = m_logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        }
    }
    bool attached() const { return m_logger != nullptr; }
    int count(const std::string& line)
    {
        m_sink->flush();
        std::istringstream in(m_text.str());
        int n = 0;
        for (std::string record; std::getline(in, record);) {
            n += record == line ? 1 : 0;
        }
        return n;
    }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

using FeatureObjects = OpenCamera;
using FeatureManagerTree = OpenCamera;

} // namespace

TEST_F(FeatureObjects, IntegerValueRangeAndIncrement)
{
    auto width = feature("Width");
    kyrFeatureType type = KYR_UNKNOWN_TYPE;
    EXPECT_EQ(width->GetDataType(type), KYR_SUCCESS);
    EXPECT_EQ(type, KYR_INT_TYPE);
    bool isFeature = false;
    width->IsFeature(isFeature);
    EXPECT_TRUE(isFeature);

    long min = -1, max = -1, inc = -1;
    ASSERT_EQ(width->GetRange(min, max), KYR_SUCCESS);
    EXPECT_EQ(min, 16);
    EXPECT_EQ(max, 4096);
    ASSERT_EQ(width->GetIncrement(inc), KYR_SUCCESS);
    EXPECT_EQ(inc, 16);

    EXPECT_EQ(width->SetValue(2048L), KYR_SUCCESS);
    long value = 0;
    EXPECT_EQ(width->GetValue(value), KYR_SUCCESS);
    EXPECT_EQ(value, 2048);
    EXPECT_EQ(width->SetValue(512), KYR_SUCCESS); // the 32-bit form
    EXPECT_EQ(sim->feature("Width"), "512");

    // A value out of range is refused with a code, the value stays.
    EXPECT_NE(width->SetValue(100000L), KYR_SUCCESS);
    EXPECT_EQ(sim->feature("Width"), "512");

    // The floating-point forms do not apply: -106, outputs untouched.
    double fmin = 1.5, fmax = 2.5, finc = 3.5;
    EXPECT_EQ(width->GetRange(fmin, fmax), KYR_ERR_SYSTEM_NOT_AVAILABLE);
    EXPECT_EQ(width->GetIncrement(finc), KYR_ERR_SYSTEM_NOT_AVAILABLE);
    EXPECT_EQ(fmin, 1.5);
    EXPECT_EQ(fmax, 2.5);
    EXPECT_EQ(finc, 3.5);
}

TEST_F(FeatureObjects, FloatBooleanStringAndCommand)
{
    auto exposure = feature("ExposureTime");
    double min = 0, max = 0, value = 0;
    ASSERT_EQ(exposure->GetRange(min, max), KYR_SUCCESS);
    EXPECT_DOUBLE_EQ(min, 1.0);
    EXPECT_DOUBLE_EQ(max, 10000.0);
    EXPECT_EQ(exposure->SetValue(123.5), KYR_SUCCESS);
    EXPECT_EQ(exposure->GetValue(value), KYR_SUCCESS);
    EXPECT_DOUBLE_EQ(value, 123.5);
    long lmin = 7, lmax = 8, linc = 9;
    EXPECT_EQ(exposure->GetRange(lmin, lmax), KYR_ERR_SYSTEM_NOT_AVAILABLE);
    EXPECT_EQ(exposure->GetIncrement(linc), KYR_ERR_SYSTEM_NOT_AVAILABLE);
    EXPECT_EQ(lmin + lmax + linc, 24);

    auto reverse = feature("ReverseX");
    bool flag = true;
    EXPECT_EQ(reverse->GetValue(flag), KYR_SUCCESS);
    EXPECT_FALSE(flag);
    EXPECT_EQ(reverse->SetValue(true), KYR_SUCCESS);
    EXPECT_EQ(reverse->GetValue(flag), KYR_SUCCESS);
    EXPECT_TRUE(flag);

    auto userId = feature("DeviceUserID");
    std::string text = "untouched";
    EXPECT_EQ(userId->SetValue(std::string()), KYR_SUCCESS);
    EXPECT_EQ(userId->GetValue(text), KYR_SUCCESS);
    EXPECT_EQ(text, ""); // an empty value is an empty text
    EXPECT_EQ(userId->SetValue("Line 3 left"), KYR_SUCCESS); // the const char* form
    EXPECT_EQ(userId->GetValue(text), KYR_SUCCESS);
    EXPECT_EQ(text, "Line 3 left");
    EXPECT_THROW(userId->SetValue(static_cast<const char*>(nullptr)), std::logic_error);
    EXPECT_EQ(sim->feature("DeviceUserID"), "Line 3 left");

    // A read-only text cannot be written and says so.
    auto vendor = feature("DeviceVendorName");
    bool writable = true, available = false;
    EXPECT_EQ(vendor->IsWritable(writable), KYR_SUCCESS);
    EXPECT_FALSE(writable);
    EXPECT_EQ(vendor->IsAvailable(available), KYR_SUCCESS);
    EXPECT_TRUE(available);
    EXPECT_EQ(vendor->SetValue(std::string("other")), KYR_ERR_NO_ACCESS);
    EXPECT_EQ(vendor->GetValue(text), KYR_SUCCESS);
    EXPECT_EQ(text, "Velmarinth");

    EXPECT_EQ(feature("AcquisitionStop")->RunCommand(), KYR_SUCCESS);
    kyrFeatureType commandType = KYR_UNKNOWN_TYPE;
    feature("AcquisitionStop")->GetDataType(commandType);
    EXPECT_EQ(commandType, KYR_COMMAND);
    std::string category = "kept";
    EXPECT_THROW(vendor->GetCategory(category), std::logic_error);
    EXPECT_EQ(category, "kept");
}

TEST_F(FeatureObjects, EnumerationEntriesAndDescriptions)
{
    auto pattern = feature("TestPattern");
    std::string current;
    ASSERT_EQ(pattern->GetValue(current), KYR_SUCCESS);
    EXPECT_EQ(current, "GreyHorizontalRampMoving");
    long numeric = -1;
    EXPECT_EQ(pattern->GetValue(numeric), KYR_SUCCESS);
    EXPECT_EQ(numeric, 2);

    // The unavailable entry "Reserved" is never listed.
    std::vector<std::string> names{"already there"};
    ASSERT_EQ(pattern->GetValues(names, false), KYR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"already there", "Off", "GreyHorizontalRamp",
                                               "GreyHorizontalRampMoving"}));
    ASSERT_EQ(pattern->GetValues(names, true), KYR_SUCCESS); // appends again
    EXPECT_EQ(names.size(), 7u);

    std::vector<std::string> displayNames, tooltips;
    EXPECT_EQ(pattern->GetDisplayNames(displayNames, false), KYR_SUCCESS);
    EXPECT_EQ(pattern->GetTooltips(tooltips, false), KYR_SUCCESS);
    EXPECT_EQ(displayNames.size(), 3u);
    EXPECT_EQ(tooltips.size(), 3u);

    std::map<std::string, std::string> map{{"stale", "entry"}};
    ASSERT_EQ(pattern->GetMapNamesAndDisplayNames(map, false), KYR_SUCCESS);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count("stale"), 0u);
    EXPECT_EQ(map.count("Off"), 1u);
    auto again = map;
    pattern->GetMapNamesAndDisplayNames(map, false);
    EXPECT_EQ(map, again);

    bool available = false;
    EXPECT_EQ(pattern->IsValueAvailable("Off", available), KYR_SUCCESS);
    EXPECT_TRUE(available);
    EXPECT_EQ(pattern->IsValueAvailable("Reserved", available), KYR_ERR_NOT_FOUND);
    EXPECT_FALSE(available);

    ASSERT_EQ(pattern->SetValue(std::string("Off")), KYR_SUCCESS);
    EXPECT_EQ(sim->feature("TestPattern"), "0"); // the simulator shows the entry's value
    EXPECT_EQ(pattern->SetValue(std::string("NoSuchEntry")), KYR_ERR_NOT_FOUND);

    auto record = std::make_unique<kyrFeatureParameter>();
    ASSERT_EQ(pattern->FillInEnum(*record), KYR_SUCCESS);
    EXPECT_STREQ(record->valueString, "Off");
    ASSERT_EQ(pattern->FillIn(*record), KYR_SUCCESS);
    EXPECT_EQ(record->type, KYR_ENUMERATION_TYPE);
    EXPECT_STREQ(record->name, "TestPattern");

    // The list operations on a feature that is no enumeration return the
    // SDK's code and leave the list alone.
    std::vector<std::string> untouched{"x"};
    EXPECT_NE(feature("Width")->GetValues(untouched, true), KYR_SUCCESS);
    EXPECT_EQ(untouched, std::vector<std::string>{"x"});
    std::map<std::string, std::string> untouchedMap{{"a", "b"}};
    EXPECT_NE(feature("Width")->GetMapNamesAndDisplayNames(untouchedMap, true), KYR_SUCCESS);
    EXPECT_EQ(untouchedMap.size(), 1u);
}

TEST_F(FeatureObjects, ObserversHearOfInvalidationsFromAnotherThread)
{
    auto width = feature("Width");
    auto observer = std::make_shared<RecordingObserver>();
    EXPECT_TRUE(width->RegisterObserver(observer));
    EXPECT_FALSE(width->RegisterObserver(observer)); // once only
    auto second = std::make_shared<RecordingObserver>();
    EXPECT_TRUE(width->RegisterObserver(second));

    std::thread writer([&] { EXPECT_EQ(features->getFeature("Width")->SetValue(1024L), KYR_SUCCESS); });
    const auto writerId = writer.get_id();
    writer.join();

    ASSERT_GE(observer->count("Width"), 1u);
    const size_t perWrite = observer->count("Width");
    EXPECT_EQ(second->count("Width"), perWrite); // registered twice, told once per invalidation
    {
        std::lock_guard<std::mutex> lock(observer->mutex);
        EXPECT_EQ(observer->threads.count(writerId), 1u); // on the thread that wrote
    }

    EXPECT_TRUE(width->UnregisterObserver(observer));
    EXPECT_FALSE(width->UnregisterObserver(observer));
    EXPECT_FALSE(width->UnregisterObserver(std::make_shared<RecordingObserver>()));
    std::thread([&] { width->SetValue(2048L); }).join();
    EXPECT_EQ(observer->count("Width"), perWrite);
    EXPECT_EQ(second->count("Width"), 2 * perWrite);
}

TEST_F(FeatureObjects, InvalidationForAFeatureThatHasGoneIsIgnored)
{
    auto observer = std::make_shared<RecordingObserver>();
    std::weak_ptr<Feature> gone;
    {
        auto width = feature("Width");
        ASSERT_TRUE(width->RegisterObserver(observer));
        gone = width;
    }
    // Let the manager re-read the camera's features: the old objects go
    // while another thread keeps writing the feature.
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        long value = 16;
        while (!stop) {
            kyrSetFeatureInt(camera->nativeHandle(), "Width", value, KYR_REMOTE_DEVICE_MODULE);
            value = value == 16 ? 32 : 16;
            ++writes;
        }
    });
    auto* module = dynamic_cast<KYR::FeatureManager*>(features.get());
    ASSERT_NE(module, nullptr);
    for (int round = 0; round < 5; ++round) {
        module->update(*camera);
    }
    while (writes < 50) {
        std::this_thread::yield();
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(gone.expired());

    // The callback of a feature object that has gone does nothing, whatever it is handed.
    const size_t before = observer->count("Width");
    BaseFeature::featureInvalidated("Width", reinterpret_cast<void*>(uintptr_t{0xFFFFFFF0}));
    BaseFeature::featureInvalidated("Width", nullptr);
    EXPECT_EQ(observer->count("Width"), before);

    // A fresh object registers anew and hears again.
    auto fresh = feature("Width");
    auto next = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(fresh->RegisterObserver(next));
    std::thread([&] { fresh->SetValue(64L); }).join();
    EXPECT_GE(next->count("Width"), 1u);
}

TEST_F(FeatureManagerTree, ListAndTreeHoldEachFeatureOnceFromRoot)
{
    const auto list = features->getFeatures();
    auto root = features->getFeatureTreeRoot();
    ASSERT_FALSE(list.empty());
    ASSERT_NE(root, nullptr);
    std::string name;
    root->feature->GetName(name);
    EXPECT_EQ(name, "Root");
    EXPECT_EQ(root->depth(), 0);
    EXPECT_EQ(list.front(), root->feature); // pre-order: the root first

    // Every feature once in the list, every list entry once in the tree.
    std::set<std::string> names;
    for (const auto& f : list) {
        f->GetName(name);
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    size_t nodes = 0;
    std::function<void(const std::shared_ptr<FeatureTreeNode>&)> walk = [&](const auto& node) {
        ++nodes;
        for (const auto& child : node->children) {
            EXPECT_EQ(child->parent.lock(), node);
            EXPECT_EQ(child->depth(), node->depth() + 1);
            walk(child);
        }
    };
    walk(root);
    EXPECT_EQ(nodes, list.size());

    // Enumeration entries are leaves under their enumeration.
    auto pattern = features->getFeature("TestPattern");
    auto entry = features->getFeature("EnumEntry_TestPattern_Off");
    ASSERT_NE(entry, nullptr);
    kyrFeatureType type = KYR_UNKNOWN_TYPE;
    entry->GetDataType(type);
    EXPECT_EQ(type, KYR_ENUMENTRY_TYPE);
    bool isFeature = true;
    entry->IsFeature(isFeature);
    EXPECT_FALSE(isFeature);

    EXPECT_EQ(features->getFeature(""), nullptr);
    EXPECT_EQ(features->getFeature("width"), nullptr); // case counts
    EXPECT_EQ(features->getFeature("Width "), nullptr);
    EXPECT_EQ(features->getFeature(nullptr), nullptr);
}

TEST_F(FeatureManagerTree, NodeKeptAfterItsTreeWasReplacedCountsOnlyAncestorsLeft)
{
    std::function<std::shared_ptr<FeatureTreeNode>(const std::shared_ptr<FeatureTreeNode>&)> findWidth =
        [&](const std::shared_ptr<FeatureTreeNode>& node) -> std::shared_ptr<FeatureTreeNode> {
        if (node->feature == features->getFeature("Width")) {
            return node;
        }
        for (const auto& child : node->children) {
            if (auto found = findWidth(child)) {
                return found;
            }
        }
        return nullptr;
    };
    auto kept = findWidth(features->getFeatureTreeRoot());
    ASSERT_NE(kept, nullptr);
    ASSERT_GE(kept->depth(), 1);

    // A re-read replaces the tree: the old ancestors go, the kept node stays.
    auto* manager = dynamic_cast<KYR::FeatureManager*>(features.get());
    ASSERT_NE(manager, nullptr);
    manager->update(*camera);
    EXPECT_NE(features->getFeatureTreeRoot(), nullptr);
    EXPECT_TRUE(kept->parent.expired());
    EXPECT_EQ(kept->depth(), 0);
    EXPECT_TRUE(kept->isVisible()); // only the node's own availability is left to ask
    EXPECT_NE(features->getFeature("Width"), kept->feature); // new objects in the list
}

TEST_F(FeatureManagerTree, TypedAccessByNameThrowsTheFamily)
{
    features->setValue("Width", 1024L);
    long width = 0;
    features->getValue("Width", width);
    EXPECT_EQ(width, 1024);
    features->setValue("ExposureTime", 80.0);
    double exposure = 0;
    features->getValue("ExposureTime", exposure);
    EXPECT_DOUBLE_EQ(exposure, 80.0);
    features->setValue("ReverseX", true);
    bool reverse = false;
    features->getValue("ReverseX", reverse);
    EXPECT_TRUE(reverse);
    features->setValue("AcquisitionMode", std::string("SingleFrame"));
    std::string mode;
    features->getValue("AcquisitionMode", mode);
    EXPECT_EQ(mode, "SingleFrame");
    auto record = std::make_unique<kyrFeatureParameter>();
    features->getValue("Height", *record);
    EXPECT_STREQ(record->name, "Height");
    EXPECT_NO_THROW(features->execute("AcquisitionStop"));

    try {
        features->setValue("NoSuchFeature", 5L);
        FAIL() << "nothing thrown";
    } catch (const NotFoundException& e) {
        EXPECT_STREQ(e.what(), "Feature with name \")NoSuchFeature\" was not found!");
        EXPECT_EQ(e.code(), KYR_ERR_NOT_FOUND);
    }
    // SDK failures raise the class of their code.
    EXPECT_THROW(features->setValue("DeviceVendorName", std::string("x")), NoAccessException);
    EXPECT_THROW(features->setValue("AcquisitionMode", std::string("NoSuchMode")), NotFoundException);
    EXPECT_THROW(features->getValue("Width", reverse), GenericException); // wrong kind of node
}

// A closed device has no features: list and tree go before the device
// closes, so that every feature takes its invalidation callback off the
// device while it is open, and nothing of the device stays for as long as
// somebody holds its feature manager.
TEST_F(FeatureManagerTree, CloseEmptiesTheListAndTheTreeWhileTheDeviceIsOpen)
{
    auto width = features->getFeature("Width");
    ASSERT_NE(features->getFeatureTreeRoot(), nullptr);
    const int refusals = objtest::SimCamera::logged("unregister invalidation callback");
    camera->close();
    EXPECT_FALSE(camera->isOpen());
    EXPECT_TRUE(features->getFeatures().empty());
    EXPECT_EQ(features->getFeatureTreeRoot(), nullptr);
    EXPECT_EQ(features->getFeature("Width"), nullptr);
    EXPECT_EQ(objtest::SimCamera::logged("unregister invalidation callback"), refusals);
    // A feature object kept by somebody answers with codes and never throws.
    long value = 0;
    EXPECT_NE(width->GetValue(value), KYR_SUCCESS);
    EXPECT_EQ(camera->accessMode(), KYR_ACCESS_NONE);
}

TEST_F(FeatureObjects, RefusedCallbackIsLoggedEachTimeAndNothingRegisters)
{
    auto record = std::make_unique<kyrFeatureParameter>();
    std::strcpy(record->name, "Width");
    record->type = KYR_INT_TYPE;
    const kyrHandle unknownHandle = 0xDEAD;
    FunctionLog functions;
    ASSERT_TRUE(functions.attached());
    auto orphan = std::make_shared<BaseFeature>(unknownHandle, KYR_REMOTE_DEVICE_MODULE, *record);
    auto observer = std::make_shared<RecordingObserver>();
    EXPECT_FALSE(orphan->RegisterObserver(observer));
    EXPECT_FALSE(orphan->RegisterObserver(observer)); // the SDK is asked again
    EXPECT_EQ(objtest::SimCamera::logged("Failed to register invalidation callback! Err: "), 2);
    EXPECT_FALSE(orphan->UnregisterObserver(observer)); // never added
    long value = 0;
    EXPECT_NE(orphan->GetValue(value), KYR_SUCCESS); // codes, never exceptions

    // Destroying it removes the callback from the SDK once, observers or not.
    orphan.reset();
    EXPECT_EQ(objtest::SimCamera::logged("Failed to unregister invalidation callback! Err: "), 1);
    EXPECT_EQ(observer.use_count(), 1);

    // Each record names the function that wrote it, and carries the code's short name.
    EXPECT_EQ(functions.count("virtual bool KYR::BaseFeature::RegisterObserver(KYR::FeatureObserverInterfacePtr)|"
                              "Failed to register invalidation callback! Err: NotFound"),
              2);
    EXPECT_EQ(functions.count("void KYR::BaseFeature::clearObservers()|"
                              "Failed to unregister invalidation callback! Err: NotFound"),
              1);
}

// Groups whose features are all not implemented (behind a selector with no
// implemented entry, behind a port that is not connected) are not
// available, as their features are, to the flat functions, to the feature
// objects the plug-ins ask and to the tree; the group beside them and Root
// are, and so is its feature.
TEST(FeatureManagerGroups, GroupsOfFeaturesThatAreNotImplementedAreNotAvailable)
{
    const std::string path = "/tmp/kyr_object_groups_" + std::to_string(getpid()) + ".xml";
    objtest::writeUnimplementedGroups(path);
    objtest::SimCamera sim(objtest::simConfig(1, ",\"description\":\"" + path + "\""));
    sim.start();
    auto camera = std::make_unique<objtest::TestCamera>(sim.device(0));
    camera->open(KYR_ACCESS_EXCLUSIVE, 5000);
    std::remove(path.c_str());
    auto features = camera->getFeatureManager();
    struct Case {
        const char* name;
        kyrAccessMode mode;
    } cases[] = {
        {"Root", KYR_ACCESSMODE_READ_ONLY},          {"ImageFormatControl", KYR_ACCESSMODE_READ_ONLY},
        {"Width", KYR_ACCESSMODE_READ_WRITE},        {"AnalogControl", KYR_ACCESSMODE_NOT_AVAILABLE},
        {"Gain", KYR_ACCESSMODE_NOT_AVAILABLE},      {"GainMode", KYR_ACCESSMODE_NOT_AVAILABLE},
        {"DigitalIOControl", KYR_ACCESSMODE_NOT_AVAILABLE}, {"LineInverter", KYR_ACCESSMODE_NOT_AVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kyrAccessMode mode = KYR_ACCESSMODE_UNKNOWN;
        ASSERT_EQ(kyrGetFeatureAccessMode(camera->nativeHandle(), c.name, &mode, KYR_REMOTE_DEVICE_MODULE),
                  KYR_SUCCESS);
        EXPECT_EQ(mode, c.mode);
        bool available = false;
        ASSERT_NE(features->getFeature(c.name), nullptr);
        EXPECT_EQ(features->getFeature(c.name)->IsAvailable(available), KYR_SUCCESS);
        EXPECT_EQ(available, c.mode != KYR_ACCESSMODE_NOT_AVAILABLE);
    }
    // The tree shows the groups; only the ordinary one is visible.
    auto root = features->getFeatureTreeRoot();
    ASSERT_NE(root, nullptr);
    std::vector<std::string> visible;
    for (const auto& group : root->children) {
        std::string name;
        group->feature->GetName(name);
        if (group->isVisible())
            visible.push_back(name);
    }
    EXPECT_EQ(root->children.size(), 3u);
    EXPECT_EQ(visible, std::vector<std::string>({"ImageFormatControl"}));
    root.reset();
    features.reset();
    camera->close();
    camera.reset();
}
