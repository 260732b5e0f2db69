// Listener registries of modules, the function-object listener, and the
// frame queue of the data-stream base. None of these reach the SDK.
#include "object/DataStream.h"
#include "object/Module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace KYR;

namespace {

// Records the arguments of the latest call and counts all calls, then runs an optional action
// through which a test throws or changes the registry. Each field is atomic by itself, but the
// group is not: with parallel calls the last values may stem from different calls, while the count
// stays exact.
class CountingListener : public IEventListener {
public:
    void onEvent(kyrEventType type, ModuleInterface* module, CallbackUserData* userData) override
    {
        ++calls;
        lastType = type;
        lastModule = module;
        lastUserData = userData;
        // The action comes last so that a call is already counted when the action throws; the test
        // with failing listeners depends on this.
        if (action) {
            action();
        }
    }
    // Listeners may be called from several threads at once.
    std::atomic<int> calls{0};
    std::atomic<kyrEventType> lastType{KYR_EVT_UNKNOWN};
    std::atomic<ModuleInterface*> lastModule{nullptr};
    std::atomic<CallbackUserData*> lastUserData{nullptr};
    // Unlike the fields above, this is not atomic, so set it while no other thread can be calling
    // the listener. Empty means there is nothing extra to do.
    std::function<void()> action;
};

// Checks both the exception type and its whole text. An exception that is not an E passes through
// to the caller, and a missing one is recorded as a failure without ending the test.
template <typename E>
void expectThrowWithMessage(const std::function<void()>& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "nothing thrown";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

const std::string kNewImageOnlyOnStreams = "KYR_EVT_NEWIMAGEDATA event can only be registered on Data Stream module!";
// One text covers two refusals, a null output pointer and a new-image query outside a data stream,
// so the message alone does not tell which of them happened.
const std::string kInvalidLastEvent =
    "Invalid parameter: !dataOut || (m_level != KYR_STREAM_MODULE && type == KYR_EVT_NEWIMAGEDATA)";
const std::string kNoEventData = "No event data for requested type available!";

} // namespace

TEST(ModuleRegistry, NewImageListenersOnlyOnDataStreams)
{
    for (auto level : {KYR_TL_MODULE, KYR_INTERFACE_MODULE, KYR_REMOTE_DEVICE_MODULE, KYR_LOCAL_DEVICE_MODULE}) {
        // Adds the current level to any failure message, since the four rounds share the same
        // lines.
        SCOPED_TRACE(level);
        Module module(level, "m");
        auto listener = std::make_shared<CountingListener>();
        expectThrowWithMessage<InvalidParameterException>(
            [&] { module.registerCallback(KYR_EVT_NEWIMAGEDATA, listener, nullptr); }, kNewImageOnlyOnStreams);
        EXPECT_FALSE(module.hasListeners(KYR_EVT_NEWIMAGEDATA));
        Event* record = nullptr;
        expectThrowWithMessage<InvalidParameterException>(
            [&] { module.getLastEvent(KYR_EVT_NEWIMAGEDATA, &record); }, kInvalidLastEvent);
        // Other event types are fine on every module.
        module.registerCallback(KYR_EVT_ERROR, listener, nullptr);
        EXPECT_TRUE(module.hasListeners(KYR_EVT_ERROR));
        // Without this, the module would go out of scope with a listener left and print its
        // warning on standard output.
        module.unregisterCallback(KYR_EVT_ERROR, listener);
    }
    Module stream(KYR_STREAM_MODULE, "s");
    auto listener = std::make_shared<CountingListener>();
    stream.registerCallback(KYR_EVT_NEWIMAGEDATA, listener, nullptr);
    EXPECT_TRUE(stream.hasListeners(KYR_EVT_NEWIMAGEDATA));
    stream.unregisterCallback(KYR_EVT_NEWIMAGEDATA, listener);
}

TEST(ModuleRegistry, RegistriesAreKeptPerEventType)
{
    Module module(KYR_STREAM_MODULE, "stream");
    auto a = std::make_shared<CountingListener>();
    auto b = std::make_shared<CountingListener>();
    // This address is not dereferenced anywhere in the test; it is just a recognizable value to
    // compare after the call.
    auto* userData = reinterpret_cast<CallbackUserData*>(0x1234);
    // The test needs a second type distinct from KYR_EVT_NEWIMAGEDATA, and a number cast to the
    // enum is enough for that.
    const auto display = static_cast<kyrEventType>(0x6051);

    module.registerCallback(KYR_EVT_NEWIMAGEDATA, a, userData);
    // The pair of type and listener decides what a duplicate is: different user data does not make
    // it a new registration. The check after the first call shows that the refused attempt did not
    // replace the stored user data either.
    expectThrowWithMessage<InvalidParameterException>(
        [&] { module.registerCallback(KYR_EVT_NEWIMAGEDATA, a, nullptr); }, "Event type already registered!");
    module.registerCallback(display, a, nullptr); // the same listener for a second type
    module.registerCallback(display, b, nullptr);

    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 0);
    EXPECT_EQ(a->lastType, KYR_EVT_NEWIMAGEDATA);
    EXPECT_EQ(a->lastModule, &module);
    EXPECT_EQ(a->lastUserData, userData); // handed back unchanged

    // The listener gets whatever module pointer is passed here, not necessarily the registry's own
    // module. Now a has one call for each of its two types, 1 + 1 = 2, and b has one.
    module.callListeners(display, nullptr);
    EXPECT_EQ(a->calls, 2);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(a->lastUserData, nullptr);

    // A type without listeners calls nothing.
    module.callListeners(KYR_EVT_MODULE, &module);
    EXPECT_EQ(a->calls + b->calls, 3);

    // Removing one listener of a type leaves the other; removing unknown ones changes nothing.
    module.unregisterCallback(display, a);
    // Listeners are matched by identity, so a fresh object of the same class does not remove b.
    module.unregisterCallback(display, std::make_shared<CountingListener>());
    module.unregisterCallback(KYR_EVT_ERROR, a);
    EXPECT_TRUE(module.hasListeners(display));
    module.callListeners(display, nullptr);
    EXPECT_EQ(a->calls, 2);
    EXPECT_EQ(b->calls, 2);

    module.unregisterCallback(display, b);
    module.unregisterCallback(KYR_EVT_NEWIMAGEDATA, a);
    EXPECT_FALSE(module.hasListeners(display));
    EXPECT_FALSE(module.hasListeners(KYR_EVT_NEWIMAGEDATA));
}

TEST(ModuleRegistry, LastEventRecordAppearsWithTheFirstListenerAndStays)
{
    Module module(KYR_REMOTE_DEVICE_MODULE, "cam");
    Event* record = nullptr;
    expectThrowWithMessage<NotFoundException>([&] { module.getLastEvent(KYR_EVT_ERROR, &record); }, kNoEventData);
    expectThrowWithMessage<InvalidParameterException>([&] { module.getLastEvent(KYR_EVT_ERROR, nullptr); },
                                                      kInvalidLastEvent);

    auto listener = std::make_shared<CountingListener>();
    module.registerCallback(KYR_EVT_ERROR, listener, nullptr);
    module.unregisterCallback(KYR_EVT_ERROR, listener);
    // The listener is already gone here, yet the record must still be found: registering creates
    // it and unregistering does not take it away.
    ASSERT_NO_THROW(module.getLastEvent(KYR_EVT_ERROR, &record));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, KYR_EVT_ERROR);
    Event* again = nullptr;
    module.getLastEvent(KYR_EVT_ERROR, &again);
    // Both queries have to give the same address, so a pointer obtained earlier still refers to
    // the current record.
    EXPECT_EQ(again, record);
    // A refused registration leaves no record behind.
    Event* none = nullptr;
    EXPECT_THROW(module.registerCallback(KYR_EVT_NEWIMAGEDATA, listener, nullptr), InvalidParameterException);
    EXPECT_THROW(module.getLastEvent(KYR_EVT_MODULE, &none), NotFoundException);
}

TEST(ModuleRegistry, FailingListenerDoesNotKeepOthersFromTheEvent)
{
    Module module(KYR_STREAM_MODULE, "s");
    std::vector<std::shared_ptr<CountingListener>> listeners;
    for (int i = 0; i < 4; ++i) {
        listeners.push_back(std::make_shared<CountingListener>());
        module.registerCallback(KYR_EVT_NEWIMAGEDATA, listeners.back(), nullptr);
    }
    // One listener throws the SDK's own exception and another a plain standard one, so both kinds
    // must be caught for each listener separately. All four counts are then 1, including those of
    // the two that threw.
    listeners[0]->action = [] { throw GenericException("listener failed", KYR_ERR_UNKNOWN); };
    listeners[2]->action = [] { throw std::runtime_error("listener failed"); };
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    for (const auto& l : listeners) {
        EXPECT_EQ(l->calls, 1);
    }
    // Something that is no std::exception ends the round and reaches the caller.
    listeners[0]->action = [] { throw 42; };
    // With this action cleared, the int is the one exception left in the round. Calls go in
    // address order, so how many listeners come before the throwing one is unknown, and the counts
    // are not checked again.
    listeners[2]->action = nullptr;
    EXPECT_THROW(module.callListeners(KYR_EVT_NEWIMAGEDATA, &module), int);
    for (const auto& l : listeners) {
        module.unregisterCallback(KYR_EVT_NEWIMAGEDATA, l);
    }
}

TEST(ModuleRegistry, ListenersCalledInAddressOrderAndMayChangeTheRegistryFromWithin)
{
    Module module(KYR_STREAM_MODULE, "s");
    std::vector<std::shared_ptr<CountingListener>> listeners;
    std::vector<CountingListener*> order;
    for (int i = 0; i < 5; ++i) {
        listeners.push_back(std::make_shared<CountingListener>());
    }
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) { // registration order plays no part
        // The action captures a raw pointer because a shared one would be stored inside the very
        // listener it owns, a cycle that would keep the listener alive for good.
        CountingListener* self = it->get();
        self->action = [&order, self] { order.push_back(self); };
        module.registerCallback(KYR_EVT_NEWIMAGEDATA, *it, nullptr);
    }
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    ASSERT_EQ(order.size(), 5u);
    for (size_t i = 1; i < order.size(); ++i) {
        // Strictly rising addresses also rule out that a listener was called twice.
        EXPECT_LT(order[i - 1], order[i]);
    }

    // The first listener removes every listener and adds a new one, without
    // deadlock: the round still calls everyone, the change counts next time.
    auto late = std::make_shared<CountingListener>();
    // The front of the list is the listener with the lowest address, so its new action changes the
    // registry before any other listener of the next round has been reached.
    CountingListener* first = order.front();
    first->action = [&] {
        for (const auto& l : listeners) {
            module.unregisterCallback(KYR_EVT_NEWIMAGEDATA, l);
        }
        module.registerCallback(KYR_EVT_NEWIMAGEDATA, late, nullptr);
    };
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    for (const auto& l : listeners) {
        // One call from the first round and one from this round make 2, even for the listeners
        // that were unregistered before their turn came.
        EXPECT_EQ(l->calls, 2);
    }
    EXPECT_EQ(late->calls, 0);
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    // The change takes effect now: the new listener gets its first call, and the old ones stay at
    // 2.
    EXPECT_EQ(late->calls, 1);
    for (const auto& l : listeners) {
        EXPECT_EQ(l->calls, 2);
    }
    module.unregisterCallback(KYR_EVT_NEWIMAGEDATA, late);
}

// Three threads deliver events while a fourth keeps adding and removing a listener. The steady
// listener must miss no call and get none twice, so its count has to be exactly 3 * 300 = 900.
TEST(ModuleRegistry, CallsFromSeveralThreadsWhileListenersComeAndGo)
{
    Module module(KYR_STREAM_MODULE, "s");
    auto steady = std::make_shared<CountingListener>();
    module.registerCallback(KYR_EVT_NEWIMAGEDATA, steady, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    constexpr int kRounds = 300;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
            }
        });
    }
    std::thread churn([&] {
        while (!stop) {
            auto transient = std::make_shared<CountingListener>();
            module.registerCallback(KYR_EVT_NEWIMAGEDATA, transient, nullptr);
            // The result is dropped on purpose, as it depends on timing; the call just adds a
            // reader that competes with the other threads.
            module.hasListeners(KYR_EVT_NEWIMAGEDATA);
            module.unregisterCallback(KYR_EVT_NEWIMAGEDATA, transient);
        }
    });
    for (auto& c : callers) {
        c.join();
    }
    // The churn thread loops until this flag is set, so it must be set before the join or the join
    // would not return. Setting it after the callers have finished keeps the registry changing
    // during all of their calls.
    stop = true;
    churn.join();
    EXPECT_EQ(steady->calls, 3 * kRounds);
    module.unregisterCallback(KYR_EVT_NEWIMAGEDATA, steady);
}

TEST(ModuleRegistry, DestructionWithListenersLeftWarnsOnceOnStandardOutput)
{
    auto listener = std::make_shared<CountingListener>();
    testing::internal::CaptureStdout();
    {
        // A module whose listeners were all removed must stay silent. The comparison below covers
        // the complete output, so a line from this module would fail it.
        Module clean(KYR_TL_MODULE, "t");
        clean.registerCallback(KYR_EVT_ERROR, listener, nullptr);
        clean.unregisterCallback(KYR_EVT_ERROR, listener);
    }
    {
        // Two listeners remain, under two event types, but the warning is expected once per module
        // and not once per type. The inner block ends the module while the output is still being
        // captured.
        Module module(KYR_STREAM_MODULE, "s");
        module.registerCallback(KYR_EVT_NEWIMAGEDATA, listener, nullptr);
        module.registerCallback(KYR_EVT_ERROR, listener, nullptr);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Module: There are registered listeners remaining on destruction (module type: 5)\n");
    EXPECT_EQ(listener.use_count(), 1); // the registry's references are gone, no call made
    EXPECT_EQ(listener->calls, 0);
}

// The two bases are used through the same calls as a plain Module, and the results must match
// those of a module of their level, including the refusal of new-image listeners.
TEST(ModuleRegistry, SystemAndInterfaceBasesForwardToTheirModulePart)
{
    SystemBase system("TL");
    InterfaceBase interface("IF");
    EXPECT_EQ(system.type(), KYR_TL_MODULE);
    EXPECT_EQ(interface.type(), KYR_INTERFACE_MODULE);
    EXPECT_EQ(system.identifier(), "TL");
    EXPECT_EQ(interface.nativeHandle(), KYR_EMPTY_HANDLE);
    ASSERT_NE(system.getFeatureManager(), nullptr);
    EXPECT_EQ(system.getFeatureManager(), system.getFeatureManager()); // never replaced
    EXPECT_TRUE(system.getFeatureManager()->getFeatures().empty());
    EXPECT_EQ(system.getFeatureManager()->getFeatureTreeRoot(), nullptr);

    auto listener = std::make_shared<CountingListener>();
    interface.registerCallback(KYR_EVT_MODULE, listener, nullptr);
    EXPECT_THROW(interface.registerCallback(KYR_EVT_NEWIMAGEDATA, listener, nullptr), InvalidParameterException);
    Event* record = nullptr;
    interface.getLastEvent(KYR_EVT_MODULE, &record);
    EXPECT_NE(record, nullptr);
    interface.unregisterCallback(KYR_EVT_MODULE, listener);
}

TEST(EventListenerWrapper, RegistersOnceAndUnregistersOnce)
{
    Module module(KYR_STREAM_MODULE, "s");
    int calls = 0;
    // The wrapper has to be held by a shared pointer, because registering hands the registry a
    // shared pointer to the wrapper itself. No event type is given, and the calls below show that
    // it then listens for new images.
    auto wrapper = std::make_shared<EventListenerWrapper>(
        [&calls](kyrEventType, ModuleInterface*, CallbackUserData*) { ++calls; }, &module);
    wrapper->doRegister();
    // The registry refuses a duplicate with an exception, so the wrapper must notice the
    // repetition itself and not pass it on.
    wrapper->doRegister(); // already registered: nothing
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    EXPECT_EQ(calls, 1);
    wrapper->doUnregister();
    wrapper->doUnregister();
    EXPECT_FALSE(module.hasListeners(KYR_EVT_NEWIMAGEDATA));
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    EXPECT_EQ(calls, 1);
    // Unregistering is not final: the same wrapper can be registered again and receives events as
    // before.
    wrapper->doRegister();
    module.callListeners(KYR_EVT_NEWIMAGEDATA, &module);
    EXPECT_EQ(calls, 2);
    wrapper->doUnregister();

    // A wrapper for another type listens there.
    Module camera(KYR_REMOTE_DEVICE_MODULE, "c");
    auto errors = std::make_shared<EventListenerWrapper>(
        [&calls](kyrEventType type, ModuleInterface*, CallbackUserData*) { calls += type == KYR_EVT_ERROR ? 10 : 0; },
        &camera, KYR_EVT_ERROR);
    errors->doRegister();
    camera.callListeners(KYR_EVT_ERROR, &camera);
    // The count stood at 2 and the error callback adds 10 for the right type, which gives 12. A
    // call with another type would add 0 and leave it at 2.
    EXPECT_EQ(calls, 12);
    errors->doUnregister();
}

TEST(EventListenerWrapper, EmptyCallbackAndUnownedWrapperFailLoudly)
{
    Module module(KYR_STREAM_MODULE, "s");
    // This wrapper lives on the stack with no shared pointer owning it, so it can't produce one
    // for the registry. The exception must come before the registry is touched, as the check after
    // it shows.
    EventListenerWrapper unowned([](kyrEventType, ModuleInterface*, CallbackUserData*) {}, &module);
    EXPECT_THROW(unowned.doRegister(), std::bad_weak_ptr);
    EXPECT_FALSE(module.hasListeners(KYR_EVT_NEWIMAGEDATA));

    EventListenerWrapper empty(nullptr, &module);
    // Here onEvent is called directly, without a registry. An empty function object throws when
    // invoked, and the wrapper passes that on instead of ignoring the event.
    EXPECT_THROW(empty.onEvent(KYR_EVT_NEWIMAGEDATA, &module, nullptr), std::bad_function_call);
}

namespace {

// A minimal concrete stream: the device-related overrides do nothing, so what the tests observe
// comes from the queue and the start and stop logic of the base. It also makes pushFrame reachable
// for the tests.
class QueueStream : public DataStreamBase {
public:
    using DataStreamBase::DataStreamBase;
    void open() override {}
    void close() override {}
    void scheduleFrame(Frame*) override {}
    uint32_t getNumBuffers() const override { return 3; }
    uint64_t getBufferSizeBytes() const override { return 0; }
    void onStartAcquisition() override { ++starts; }
    // Takes a frame from the queue at the moment the hook runs. A frame found here would mean that
    // the hook ran before the queue was emptied.
    void onStopAcquisition() override { frameSeenInHook = getLastImageData(); }
    void push(BaseImageContainerPtr frame) { pushFrame(std::move(frame)); }

    int starts = 0;
    BaseImageContainerPtr frameSeenInHook;
};

// The id is copied into both text fields without a length check, so it must fit each of them
// together with its terminating zero. The remaining fields start out as zero.
kyrDataStreamInfo streamInfo(const char* id, uint32_t index)
{
    kyrDataStreamInfo info{};
    std::strcpy(info.streamId, id);
    std::strcpy(info.streamName, id);
    info.index = index;
    return info;
}

} // namespace

TEST(DataStreamBase, FramesLeaveTheQueueOnceInArrivalOrder)
{
    QueueStream stream(streamInfo("Stream0D1", 0), 1);
    EXPECT_EQ(stream.identifier(), "Stream0D1");
    EXPECT_EQ(stream.type(), KYR_STREAM_MODULE);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.state(), KYR_ACQ_STATUS_IDLE);
    EXPECT_EQ(stream.getLastImageData(), nullptr);

    // The frames point into this vector, so it gets its full size at once; growing it later could
    // move the records and leave the frames with dangling pointers.
    std::vector<kyrNewBufferEventData> records(3);
    std::vector<BaseImageContainerPtr> frames;
    for (auto& r : records) {
        frames.push_back(std::make_shared<RawFrame>(&r));
        stream.push(frames.back());
    }
    for (const auto& expected : frames) {
        // Despite the method's name, the oldest waiting frame comes out first. Shared pointers
        // compare by address, so this must be the very object that was pushed.
        EXPECT_EQ(stream.getLastImageData(), expected);
    }
    EXPECT_EQ(stream.getLastImageData(), nullptr);

    // Statistics of the base are all zero.
    const kyrAcquistionStatistics stats = stream.getAcquisitionStatistics();
    EXPECT_EQ(stats.numDelivered + stats.numUnderrun + stats.frameLoss + stats.paketLoss + stats.paketsReceived, 0u);
    try {
        void* buffer = nullptr;
        stream.addBuffer(16, &buffer);
        ADD_FAILURE() << "addBuffer is not offered";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
}

TEST(DataStreamBase, StopEmptiesTheQueueBeforeItsHookAndReleasesTheFrames)
{
    QueueStream stream(streamInfo("S", 0), 1);
    kyrNewBufferEventData record;
    auto frame = std::make_shared<RawFrame>(&record);
    stream.push(frame);
    // This frame has no owner besides the queue, whereas the first one is also held by the test so
    // that its reference count can be read after the stop.
    stream.push(std::make_shared<RawFrame>(&record));
    stream.startAcquisition();
    EXPECT_EQ(stream.starts, 1);
    stream.stopAcquisition();
    EXPECT_EQ(stream.frameSeenInHook, nullptr);
    // A count of 1 leaves just the test's own reference, so neither the queue nor the hook's field
    // still holds the frame.
    EXPECT_EQ(frame.use_count(), 1); // the queue's reference is gone
    EXPECT_EQ(stream.getLastImageData(), nullptr);
}

TEST(DataStreamBase, DestructionEndsTheModulePartBeforeTheQueuedFrames)
{
    // A frame that says on standard output when it goes.
    struct AnnouncingFrame : RawFrame {
        using RawFrame::RawFrame;
        ~AnnouncingFrame() override { std::cout << "frame released" << std::endl; }
    };
    // The record is declared outside the block so that it outlives the stream and the queued frame
    // that refers to it.
    kyrNewBufferEventData record;
    auto listener = std::make_shared<CountingListener>();
    testing::internal::CaptureStdout();
    {
        QueueStream stream(streamInfo("S", 0), 1);
        stream.registerCallback(KYR_EVT_NEWIMAGEDATA, listener, nullptr);
        // The queue is the sole owner of this frame, so its message appears exactly when the queue
        // lets it go. Both messages go to the same captured output, which makes the order of
        // destruction visible as the order of the lines.
        stream.push(std::make_shared<AnnouncingFrame>(&record));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Module: There are registered listeners remaining on destruction (module type: 5)\n"
              "frame released\n");
    EXPECT_EQ(listener.use_count(), 1);
    EXPECT_EQ(listener->calls, 0);
}
