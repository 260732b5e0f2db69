// The feature tree walk, invalidation callbacks (from a writing thread and
// from the poll thread) and the feature-caching switch.
#include "FeatureFixture.h"

#include "features/NodeMapCallbackRegister.h"

#include <condition_variable>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

using namespace KYR;
using featuretest::FeatureFixture;

namespace {

// Nearly all calls here address the camera's own features, and the level decides in which module a
// name is looked up. GVCPAckTimeout, for example, is found only with KYR_LOCAL_DEVICE_MODULE.
constexpr kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;

using Child = std::pair<std::string, kyrFeatureType>;

// Records the calls of an invalidation callback.
struct Recorder {
    // Guards names and threads, since a callback may append from the poll thread while the test
    // thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;

    // Static, so that it fits the plain function pointer of the registration. The Recorder travels
    // as the registered object pointer and comes back here as the untyped argument.
    static void callback(const char* name, CB_OBJECT object)
    {
        auto* self = static_cast<Recorder*>(object);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->names.emplace_back(name);
        self->threads.push_back(std::this_thread::get_id());
        self->changed.notify_all();
    }
    // Takes the lock itself, so it may be called while callbacks are still arriving, but not by a
    // caller that already holds the mutex.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names.size();
    }
    // Waits for a first call; the bound only keeps a broken build from hanging.
    bool waitForCall()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before the first wait, so a call that came in earlier is not
        // missed. The wait releases the lock, which lets the callback append. After 30 seconds
        // without a call the result is false.
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return !names.empty(); });
    }
};

// A second callback function, to tell which registration fired.
void otherCallback(const char*, CB_OBJECT object)
{
    // Stores a fixed text instead of the feature name, so an entry "other" can only come from this
    // function, even when both functions are registered for the same feature.
    static_cast<Recorder*>(object)->names.emplace_back("other");
}

} // namespace

class FeatureTree : public FeatureFixture {
protected:
    // Every child of a node, walking the indices until the walk ends.
    std::vector<Child> children(const char* node, kyrModuleLevel level = L3)
    {
        std::vector<Child> out;
        // The bound ends the walk even if the end is never reported. Indices start at 0 and have
        // no gaps, so the first failing index is the number of children.
        for (uint32_t i = 0; i < 1000; ++i) {
            // The buffer has to hold the longest name with its terminator: a name that does not
            // fit comes back empty with KYR_SUCCESS and would enter the list as "".
            char name[128];
            kyrFeatureType type = KYR_UNKNOWN_TYPE;
            const kyrErr err = kyrIterateFeatureTree(dev(), node, i, name, sizeof(name), &type, level);
            if (err != KYR_SUCCESS) {
                // Only "not found" is a proper end of the walk. Another code fails the test, but
                // the children gathered so far are still returned. ASSERT_EQ cannot be used in a
                // function that returns a value.
                EXPECT_EQ(err, KYR_ERR_NOT_FOUND);
                break;
            }
            out.emplace_back(name, type);
        }
        return out;
    }
};

TEST_F(FeatureTree, WalkOrder)
{
    // Comparing whole vectors checks the order, the names, the types and that there is no further
    // child.
    EXPECT_EQ(children("Root"), (std::vector<Child>{{"ImageFormat", KYR_CATEGORY},
                                                     {"TestTypes", KYR_CATEGORY},
                                                     {"TestSpecial", KYR_CATEGORY},
                                                     {"TLParamsLocked", KYR_INT_TYPE}}));
    EXPECT_EQ(children("TestTypes"), (std::vector<Child>{{"TestInt", KYR_INT_TYPE},
                                                          {"TestFloat", KYR_FLOAT_TYPE},
                                                          {"TestBool", KYR_BOOLEAN_TYPE},
                                                          {"TestString", KYR_STRING_TYPE},
                                                          {"TestEnum", KYR_ENUMERATION_TYPE},
                                                          {"TestCommand", KYR_COMMAND},
                                                          {"TestRegister", KYR_REGISTER}}));

    // An enumeration: its reading children, then all its entries, the
    // unavailable and unimplemented ones included.
    std::vector<Child> entries = children("TestEnum");
    // Forming end() - 4 below is valid only with at least four elements, so a shorter list has to
    // stop the test here.
    ASSERT_GE(entries.size(), 4u);
    const std::vector<Child> tail(entries.end() - 4, entries.end());
    EXPECT_EQ(tail, (std::vector<Child>{{"EnumEntry_TestEnum_A", KYR_ENUMENTRY_TYPE},
                                        {"EnumEntry_TestEnum_B", KYR_ENUMENTRY_TYPE},
                                        {"EnumEntry_TestEnum_C", KYR_ENUMENTRY_TYPE},
                                        {"EnumEntry_TestEnum_D", KYR_ENUMENTRY_TYPE}}));
    // Covers what precedes the four entries: with 6 children it checks indices 0 and 1. Adding 4
    // to i, rather than subtracting it from the unsigned size, cannot wrap below zero.
    for (size_t i = 0; i + 4 < entries.size(); ++i) {
        EXPECT_NE(entries[i].second, KYR_ENUMENTRY_TYPE) << entries[i].first;
    }

    // A selector: the features it selects instead of its entries.
    std::vector<Child> selector = children("GainSelector");
    // Calling back() on an empty vector is undefined, hence the fatal check first.
    ASSERT_FALSE(selector.empty());
    EXPECT_EQ(selector.back(), (Child{"Gain", KYR_INT_TYPE}));
    for (const Child& child : selector) {
        EXPECT_NE(child.second, KYR_ENUMENTRY_TYPE) << child.first;
    }

    // Other module levels have their own trees.
    EXPECT_EQ(children("Root", KYR_TL_MODULE).front(), (Child{"SystemInformation", KYR_CATEGORY}));
}

TEST_F(FeatureTree, NamesAndArguments)
{
    // "Width" needs 6 bytes: with 4 the name is left empty, the call succeeds.
    char name[16];
    // The filler makes a written terminator distinguishable from a byte that was not touched.
    std::memset(name, 'x', sizeof(name));
    kyrFeatureType type = KYR_UNKNOWN_TYPE;
    ASSERT_EQ(kyrIterateFeatureTree(dev(), "ImageFormat", 0, name, 4, &type, L3), KYR_SUCCESS);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(type, KYR_INT_TYPE);
    // The exact fit: five letters and the terminator.
    ASSERT_EQ(kyrIterateFeatureTree(dev(), "ImageFormat", 0, name, 6, &type, L3), KYR_SUCCESS);
    EXPECT_STREQ(name, "Width");
    // A size of 0 leaves the buffer as it was.
    std::memset(name, 'x', sizeof(name));
    ASSERT_EQ(kyrIterateFeatureTree(dev(), "ImageFormat", 0, name, 0, &type, L3), KYR_SUCCESS);
    EXPECT_EQ(name[0], 'x');

    // An unknown node gives the same code as an index past the last child, so children() returns
    // an empty list for a misspelt node instead of failing.
    EXPECT_EQ(kyrIterateFeatureTree(dev(), "NoSuchNode", 0, name, sizeof(name), &type, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrIterateFeatureTree(dev(), "TestInt", 5, name, sizeof(name), &type, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrIterateFeatureTree(dev(), nullptr, 0, name, sizeof(name), &type, L3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrIterateFeatureTree(dev(), "Root", 0, nullptr, 16, &type, L3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrIterateFeatureTree(dev(), "Root", 0, name, sizeof(name), nullptr, L3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrIterateFeatureTree(stream(), "Root", 0, name, sizeof(name), &type, L3), KYR_ERR_NOT_FOUND);
    // Closing comes last because the calls above need an open library. The arguments after it are
    // valid ones, so the code can only stem from the closed state.
    ASSERT_EQ(kyrClose(), KYR_SUCCESS);
    EXPECT_EQ(kyrIterateFeatureTree(dev(), "Root", 0, name, sizeof(name), &type, L3), KYR_ERR_NOT_INITIALIZED);
}

TEST_F(FeatureTree, CallbackOnWrite)
{
    // Writing TestInt invalidates TestInvalidated: its callback runs on the
    // writing thread before the write returns.
    Recorder recorder;
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "TestInvalidated", &recorder, &Recorder::callback, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 5, L3), KYR_SUCCESS);
    // A lower bound, as one write may invalidate the feature more than once. It also makes the
    // front() calls below valid.
    ASSERT_GE(recorder.count(), 1u);
    EXPECT_EQ(recorder.names.front(), "TestInvalidated");
    EXPECT_EQ(recorder.threads.front(), std::this_thread::get_id());

    // Registering again replaces the function.
    Recorder second;
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "TestInvalidated", &second, &otherCallback, L3), KYR_SUCCESS);
    // The callback runs inside the write, so the count can be compared right after it without
    // waiting.
    const size_t before = recorder.count();
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 10, L3), KYR_SUCCESS);
    EXPECT_EQ(recorder.count(), before);
    ASSERT_FALSE(second.names.empty());
    EXPECT_EQ(second.names.front(), "other");

    // Unregistered: no more calls; unregistering twice is harmless.
    ASSERT_EQ(kyrUnRegisterInvalidateCB(dev(), "TestInvalidated", L3), KYR_SUCCESS);
    ASSERT_EQ(kyrUnRegisterInvalidateCB(dev(), "TestInvalidated", L3), KYR_SUCCESS);
    const size_t after = second.names.size();
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 15, L3), KYR_SUCCESS);
    EXPECT_EQ(second.names.size(), after);

    // A null object never calls back.
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "TestInvalidated", nullptr, &Recorder::callback, L3), KYR_SUCCESS);
    // The registered function would lock a mutex through the null pointer, so a call would most
    // likely crash the test. Coming through this write is the check.
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 20, L3), KYR_SUCCESS);

    // The local device's features have their own list.
    Recorder local;
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "GVCPAckTimeout", &local, &Recorder::callback, KYR_LOCAL_DEVICE_MODULE),
              KYR_SUCCESS);
    // Here the written feature is the registered one: a write also invalidates the feature itself.
    ASSERT_EQ(kyrSetFeatureInt(dev(), "GVCPAckTimeout", 1500, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    ASSERT_GE(local.count(), 1u);
    EXPECT_EQ(local.names.front(), "GVCPAckTimeout");
}

TEST_F(FeatureTree, CallbackOnPoll)
{
    Recorder recorder;
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "TestPolled", &recorder, &Recorder::callback, L3), KYR_SUCCESS);
    // Nothing is written in this test, so the call has to come from polling. Stopping on a
    // time-out keeps front() below from reading an empty vector.
    ASSERT_TRUE(recorder.waitForCall());
    // Polling goes on, and a further callback could reallocate the vectors while their first
    // elements are read.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.names.front(), "TestPolled");
    EXPECT_NE(recorder.threads.front(), std::this_thread::get_id());
}

TEST_F(FeatureTree, CallbackRegistrationFailures)
{
    Recorder recorder;
    // Unknown names register nothing and still succeed.
    EXPECT_EQ(kyrRegisterInvalidateCB(dev(), "NoSuchFeature", &recorder, &Recorder::callback, L3), KYR_SUCCESS);
    EXPECT_EQ(kyrRegisterInvalidateCB(dev(), nullptr, &recorder, &Recorder::callback, L3), KYR_SUCCESS);
    EXPECT_EQ(kyrUnRegisterInvalidateCB(dev(), "NoSuchFeature", L3), KYR_SUCCESS);
    // Handles and levels that reach no feature list.
    EXPECT_EQ(kyrRegisterInvalidateCB(987654, "TestInt", &recorder, &Recorder::callback, L3), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrRegisterInvalidateCB(stream(), "TestInt", &recorder, &Recorder::callback, L3), KYR_ERR_NOT_FOUND);
    // The lookup goes from a handle up to its parents, not down: a device does not lead to a
    // stream.
    EXPECT_EQ(kyrRegisterInvalidateCB(dev(), "TestInt", &recorder, &Recorder::callback, KYR_STREAM_MODULE),
              KYR_ERR_NOT_FOUND);
    EXPECT_EQ(kyrUnRegisterInvalidateCB(987654, "TestInt", L3), KYR_ERR_NOT_FOUND);
    // The buffer handle does reach a module at this level, yet that module offers no feature list
    // to register with.
    EXPECT_EQ(kyrRegisterInvalidateCB(buffer(), "TestInt", &recorder, &Recorder::callback, KYR_BUFFER_MODULE),
              KYR_ERR_NOT_FOUND);
    // A registration that had taken hold on TestInt in spite of its error code would fire inside
    // this write, so a count of 0 right after it is conclusive.
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 5, L3), KYR_SUCCESS);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(FeatureTree, CachingSwitch)
{
    // Starts with the opposite of the expected answer, so the check fails if the call succeeds
    // without storing anything.
    bool disabled = true;
    ASSERT_EQ(kyrIsFeatureCachingDisabled(&disabled), KYR_SUCCESS);
    EXPECT_FALSE(disabled);
    EXPECT_EQ(kyrIsFeatureCachingDisabled(nullptr), KYR_ERR_INVALID_PARAMETER);

    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 25, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "C", L3), KYR_SUCCESS);
    int64_t value = 0;
    // After this read the cache holds 25, which the reads further down must return although the
    // register then holds 40.
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestInt", &value, L3), KYR_SUCCESS);

    // The device changes behind the node map's back.
    ASSERT_EQ(writeRegister(serial(), featuretest::kIntAddress, 40), 0);
    // The register value 10 stands for entry A and 30 for entry C. The cache still says C, so each
    // later answer shows where it came from.
    ASSERT_EQ(writeRegister(serial(), featuretest::kEnumAddress, 10), 0);

    // Caching on: answered from the cache, no port read.
    resetCallCounts();
    // The counters were reset after the preparing calls, so the zero expected below covers just
    // this read and the enumeration read.
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestInt", &value, L3), KYR_SUCCESS);
    EXPECT_EQ(value, 25);
    kyrFeatureParameter entry;
    ASSERT_EQ(kyrGetFeatureEnum(dev(), "TestEnum", &entry, L3), KYR_SUCCESS);
    EXPECT_STREQ(entry.valueString, "C");
    EXPECT_EQ(callCount("GCReadPort"), 0u);

    // Caching off: every read goes to the device.
    ASSERT_EQ(kyrSetFeatureCachingDisabled(true), KYR_SUCCESS);
    ASSERT_EQ(kyrIsFeatureCachingDisabled(&disabled), KYR_SUCCESS);
    EXPECT_TRUE(disabled);
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestInt", &value, L3), KYR_SUCCESS);
    EXPECT_EQ(value, 40);
    const uint64_t reads = callCount("GCReadPort");
    // One feature read may take several port reads, so only a lower bound and, after the second
    // read, an increase are checked.
    EXPECT_GE(reads, 1u);
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestInt", &value, L3), KYR_SUCCESS);
    EXPECT_GT(callCount("GCReadPort"), reads);
    // Reading an enumeration as integer or text keeps using the cache.
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestEnum", &value, L3), KYR_SUCCESS);
    // 30 is the value of the cached entry C; a read from the device would have given 10.
    EXPECT_EQ(value, 30);
    char text[8] = {};
    size_t length = sizeof(text);
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestEnum", text, &length, L3), KYR_SUCCESS);
    EXPECT_STREQ(text, "C");
    ASSERT_EQ(kyrGetFeatureEnum(dev(), "TestEnum", &entry, L3), KYR_SUCCESS);
    EXPECT_STREQ(entry.valueString, "A");
    EXPECT_EQ(kyrGetFeatureParameter(dev(), "TestInt", &entry, L3), KYR_SUCCESS);
    EXPECT_EQ(entry.valueInt, 40);

    // The switch outlives the SDK's life cycle.
    ASSERT_EQ(kyrClose(), KYR_SUCCESS);
    // The switch can be queried and set while the library is closed, unlike the feature tree,
    // which then answers KYR_ERR_NOT_INITIALIZED.
    ASSERT_EQ(kyrIsFeatureCachingDisabled(&disabled), KYR_SUCCESS);
    EXPECT_TRUE(disabled);
    // The switch is shared by the whole process, so it is put back for the tests that run later
    // and expect caching to be on.
    ASSERT_EQ(kyrSetFeatureCachingDisabled(false), KYR_SUCCESS);
    ASSERT_EQ(kyrIsFeatureCachingDisabled(&disabled), KYR_SUCCESS);
    EXPECT_FALSE(disabled);
}

// Needs no camera: the register only maps a module and a feature name to a callback handle, with 0
// standing for "none".
TEST(NodeMapCallbackRegister, HandlesByModuleAndName)
{
    NodeMapCallbackRegister& reg = NodeMapCallbackRegister::getInstance();
    EXPECT_EQ(&reg, &NodeMapCallbackRegister::getInstance());
    EXPECT_EQ(reg.getCallbackHandle(1, "Width"), 0); // created with 0
    reg.addCallbackHandle(1, "Width", 11);
    reg.addCallbackHandle(1, "Width", 12); // replaces
    reg.addCallbackHandle(2, "Width", 21);
    EXPECT_EQ(reg.getCallbackHandle(1, "Width"), 12);
    EXPECT_EQ(reg.getAndRemoveCallbackHandle(1, "Width"), 12);
    // The second removal finds nothing and reports 0, which is what lets a repeated unregistration
    // pass quietly.
    EXPECT_EQ(reg.getAndRemoveCallbackHandle(1, "Width"), 0);
    // The same name under another module is a separate entry and survives the removal for module
    // 1.
    EXPECT_EQ(reg.getCallbackHandle(2, "Width"), 21);
    EXPECT_EQ(reg.getAndRemoveCallbackHandle(3, "Height"), 0);
}

TEST_F(FeatureTree, ConcurrentAccessWhilePolling)
{
    // Readers and writers on several threads while the poll thread fires
    // callbacks and the caching switch flips.
    ASSERT_EQ(kyrSetFeatureEnum(dev(), "TestEnum", "C", L3), KYR_SUCCESS);
    Recorder polled;
    Recorder invalidated;
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "TestPolled", &polled, &Recorder::callback, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrRegisterInvalidateCB(dev(), "TestInvalidated", &invalidated, &Recorder::callback, L3), KYR_SUCCESS);
    std::vector<std::thread> threads;
    // Each thread counts in its own element and the vector is not resized, so no lock is needed.
    // The elements are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value, because it changes while the thread is starting.
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < 100; ++i) {
                int64_t value = 0;
                kyrFeatureParameter p;
                // Writes multiples of 5 from 0 to 995: thread 0 covers 0 to 495, thread 1 500 to
                // 995, and threads 2 and 3 repeat these ranges. The values read are not compared,
                // since another thread may have written in between. The first failing call skips
                // the rest of the round, which counts as one failure.
                if (kyrSetFeatureInt(dev(), "TestInt", 5 * ((t * 100 + i) % 200), L3) != KYR_SUCCESS ||
                    kyrGetFeatureInt(dev(), "TestInt", &value, L3) != KYR_SUCCESS ||
                    kyrGetFeatureInt(dev(), "TestPolled", &value, L3) != KYR_SUCCESS ||
                    kyrGetFeatureParameter(dev(), "TestEnum", &p, L3) != KYR_SUCCESS) {
                    ++failures[t];
                }
                if (t == 0) {
                    // Only one thread flips the switch. Its last round has i = 99, which sets
                    // false, so caching is on again when the test ends.
                    kyrSetFeatureCachingDisabled(i % 2 == 0);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    // 4 threads with 100 writes each make 400 writes, and every one must fire the callback at
    // least once, whatever the caching switch says at that moment.
    EXPECT_GE(invalidated.count(), 400u);
    // The registrations hold the addresses of two local recorders, so both are removed before
    // these go out of scope.
    ASSERT_EQ(kyrUnRegisterInvalidateCB(dev(), "TestPolled", L3), KYR_SUCCESS);
    ASSERT_EQ(kyrUnRegisterInvalidateCB(dev(), "TestInvalidated", L3), KYR_SUCCESS);
}
