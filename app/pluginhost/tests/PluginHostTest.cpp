// The host's services over a stand-in main window (no camera): logging,
// notifications, senders, features, tabs, docks, settings, menu, the
// registration table of the stream callbacks, and the callback mapper's
// calls of its client.
#include "PluginHostTestSupport.h"

#include "pluginhost/CallbackMapper.h"
#include "pluginhost/DeviceWindowMapper.h"
#include "pluginhost/PluginHost.h"

#include "ViewerExtensionInterface.h"

#include "object/Exceptions.h"
#include "object/Frame.h"
#include "object/Module.h"

#include <gtest/gtest.h>

#include <QReadWriteLock>
#include <QTabWidget>

#include <atomic>
#include <thread>

using namespace hosttest;

namespace {

class PluginHostTest : public ::testing::Test {
protected:
    // The captured log is shared by all tests, and the counts below are exact, so each test starts
    // with an empty one.
    void SetUp() override { LogCapture::clear(); }

    // Binds a host to a device id without opening a device. That is enough here, because the
    // window's overrides answer in place of a camera.
    std::unique_ptr<PluginHost> makeHost(unsigned long deviceId)
    {
        return std::make_unique<PluginHost>(std::make_shared<DeviceWindowMapper>(&window, deviceId));
    }

    TestWindow window;
};

// A module whose feature manager can be taken away.
class ModuleWithoutFeatures : public KYR::Module {
public:
    ModuleWithoutFeatures() : KYR::Module(KYR::KYR_REMOTE_DEVICE_MODULE, "camera") {}
    // Hands out null, which takes the host past its check of the module and into its check of the
    // feature manager.
    std::shared_ptr<KYR::FeatureManagerInterface> getFeatureManager() const override { return nullptr; }
};

// Records its calls and the state of the lock it was handed.
class RecordingClient : public StreamingInterface {
public:
    // The call is recorded before onFrame runs, so a test that blocks or detaches inside the
    // callback still has its entry.
    void OnNewStreamFrame(const QString& streamId, KYR::Frame&, QReadWriteLock& lock) override
    {
        record(streamId, lock);
        if (onFrame) {
            onFrame();
        }
    }
    void OnNewDisplayImage(const QString& streamId, const QPixmap& image, QReadWriteLock& lock) override
    {
        record(streamId, lock);
        imageWidths.push_back(image.width());
    }
    // Selects every stream, so no delivery can be missing because the client had not chosen it.
    bool IsStreamSelected(const QString&) const override { return true; }

    // Probes the lock without waiting: a read attempt fails at once if a writer holds it, even
    // when that writer is the calling thread. A lock that was gained is released again, so it goes
    // back as it came. The vectors have no protection of their own; tests that read them do so on
    // the thread that filled them.
    void record(const QString& streamId, QReadWriteLock& lock)
    {
        const bool free = lock.tryLockForRead();
        if (free) {
            lock.unlock();
        }
        lockWasFree.push_back(free);
        streams.push_back(streamId);
        threads.push_back(QThread::currentThread());
    }

    std::vector<bool> lockWasFree;
    std::vector<QString> streams;
    std::vector<QThread*> threads;
    std::vector<int> imageWidths;
    std::function<void()> onFrame;
};

// Both constructors refuse null, but with different exception types: the host with a KYR exception
// that also leaves one warning in the log, the mapper with std::invalid_argument.
TEST_F(PluginHostTest, NeedsADeviceWindowAndAnswersVersionTwo)
{
    try {
        PluginHost host(nullptr);
        FAIL() << "no exception";
    } catch (const KYR::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "mainWindow was nullptr");
        EXPECT_EQ(e.code(), KYR::KYR_ERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(LogCapture::count(spdlog::level::warn, "pluginhost"), 1);
    EXPECT_THROW(DeviceWindowMapper(nullptr, 1), std::invalid_argument);

    auto host = makeHost(1);
    PlugInHostBaseInterface& base = *host;
    EXPECT_EQ(base.Version(), 2u);
    // A plug-in is handed the base interface and reaches the functions of version 2 through this
    // cast, so the host object has to implement both.
    EXPECT_NE(dynamic_cast<PlugInHostInterface2*>(&base), nullptr);
}

// Levels 0 to 3 map to error, warning, info and debug. A number outside that range, such as 7 or
// -1, is not dropped but written as critical.
TEST_F(PluginHostTest, LogWritesOneRecordAtTheLevelsSeverityInTheNameOfTheHostsLog)
{
    auto host = makeHost(1);
    const std::vector<std::pair<int, spdlog::level::level_enum>> cases{
        {0, spdlog::level::err},      {1, spdlog::level::warn},     {2, spdlog::level::info},
        {3, spdlog::level::debug},    {7, spdlog::level::critical}, {-1, spdlog::level::critical}};
    for (const auto& c : cases) {
        LogCapture::clear();
        // The umlauts check that the text reaches the log as UTF-8. For level 7 the placeholder is
        // filled first, so the record reads "Grüße 7".
        host->Log(static_cast<PlugInHostLogLevel>(c.first), QString::fromUtf8("Grüße %1").arg(c.first));
        const auto records = LogCapture::records();
        ASSERT_EQ(records.size(), 1u) << c.first;
        EXPECT_EQ(records[0].level, c.second) << c.first;
        EXPECT_EQ(records[0].text, "Grüße " + std::to_string(c.first));
        // The record carries the host's own function as its origin, not the function of the
        // plug-in that called it.
        EXPECT_NE(records[0].function.find("PluginHost::Log"), std::string::npos) << records[0].function;
    }

    // A logger set to info drops debug records.
    LogCapture::clear();
    // The host writes through the logger registered as "main", so that logger's level decides what
    // is kept: debug lies below info and is dropped, which leaves one record.
    spdlog::get("main")->set_level(spdlog::level::info);
    host->Log(PlugInHostLogDebug, "dropped");
    host->Log(PlugInHostLogInfo, "kept");
    EXPECT_EQ(LogCapture::records().size(), 1u);
    EXPECT_EQ(LogCapture::count(spdlog::level::info, "kept"), 1);
}

// A notification goes two ways, its text into the log and the whole of it to the main window,
// while a message log entry goes into the log and the window's message list.
TEST_F(PluginHostTest, NotificationAndMessageLogLogTheTextAndReachTheMainWindow)
{
    auto host = makeHost(1);
    host->Notification(NotificationInfo{1, "Careful", "Something is off"});
    host->Notification(NotificationInfo{3, "Quiet", "Only a debug record"});
    host->MessageLog(PlugInHostLogInfo, "[Acquisition control: Test] done");

    EXPECT_EQ(LogCapture::count(spdlog::level::warn, "Something is off"), 1);
    EXPECT_EQ(LogCapture::count(spdlog::level::debug, "Only a debug record"), 1);
    EXPECT_EQ(LogCapture::count(spdlog::level::info, "[Acquisition control: Test] done"), 1);
    for (const auto& record : LogCapture::records()) {
        EXPECT_EQ(record.text.find("Careful"), std::string::npos); // titles are not logged
    }
    // Both notifications arrive, the debug one too. The host does not filter by level; that choice
    // is left to the main window.
    ASSERT_EQ(window.notifications.size(), 2u);
    EXPECT_EQ(window.notifications[0].level, 1);
    EXPECT_EQ(window.notifications[0].title, "Careful");
    EXPECT_EQ(window.notifications[1].level, 3); // the main window shows no box for it
    // The list holds one entry, so notifications do not end up in the message log as well.
    EXPECT_EQ(window.messageLog, std::vector<QString>{"[Acquisition control: Test] done"});
}

TEST_F(PluginHostTest, FlatFieldAndFileTransfersGoToTheMainWindowForTheHostsDevice)
{
    // Device 3 is current while the host belongs to 7. The transfers below must carry 7, which
    // shows that the host uses its bound id and not the current selection.
    window.devices.setCurrentDevice(3); // the main window's current device is another one
    auto host = makeHost(7);
    host->openFlatFieldDialog(2);
    host->dowloadFileToDevice("/tmp/in.bin", "UserSet1");
    host->dowloadFileToPC("/tmp/out.bin", "UserData");

    EXPECT_EQ(window.flatFieldModes, std::vector<int>{2});
    ASSERT_EQ(window.transfers.size(), 2u);
    // The two calls differ in direction only by this flag, set for the transfer to the device and
    // unset for the one to the PC.
    EXPECT_TRUE(window.transfers[0].toDevice);
    EXPECT_EQ(window.transfers[0].path, "/tmp/in.bin");
    EXPECT_EQ(window.transfers[0].selector, "UserSet1");
    EXPECT_EQ(window.transfers[0].deviceId, 7u);
    EXPECT_FALSE(window.transfers[1].toDevice);
    EXPECT_EQ(window.transfers[1].deviceId, 7u);
}

// The override makes each module type fail in its own way, to tell the errors the host raises
// itself from those it lets through.
TEST_F(PluginHostTest, FeaturesAskTheHostsDeviceAndPassTheMainWindowsErrorsOn)
{
    auto host = makeHost(5);
    ModuleWithoutFeatures bare;
    window.moduleOverride = [&](ModuleType type, const QString& streamId, unsigned long) -> KYR::ModuleInterface* {
        // The host asks without a stream identifier for each type, the data stream included.
        EXPECT_TRUE(streamId.isEmpty());
        switch (type) {
        case ModuleTypeRemoteDevice: return &bare;
        case ModuleTypeDataStream: throw std::invalid_argument("needs an identifier");
        case ModuleTypeSystem: return nullptr;
        default: throw KYR::RuntimeError("The Device Module is not available");
        }
    };

    try {
        host->Features(ModuleTypeRemoteDevice);
        FAIL() << "no exception";
    } catch (const KYR::NotFoundException& e) {
        // A module without a feature manager gives NotFoundException, whereas a null module, as
        // for the system type below, gives RuntimeError.
        EXPECT_STREQ(e.what(), "Feature manager for module was nullptr!");
    }
    // Here and for the interface type the exception comes out of the window's lookup and must
    // reach the caller with its type unchanged.
    EXPECT_THROW(host->Features(ModuleTypeDataStream), std::invalid_argument);
    EXPECT_THROW(host->Features(ModuleTypeInterface), KYR::RuntimeError);
    EXPECT_THROW(host->Features(ModuleTypeSystem), KYR::RuntimeError);
    for (unsigned long id : window.moduleRequests) {
        EXPECT_EQ(id, 5u);
    }
}

// An empty name asks for the device's own outer tab widget, any other name for a group inside it,
// which is made on first request and found again later.
TEST_F(PluginHostTest, TabWidgetGivesEachDeviceItsOwnTabsWithGroupTabsInOrderOfRequest)
{
    auto first = makeHost(1);
    auto second = makeHost(2);

    QTabWidget* tabs = first->TabWidget("");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(first->TabWidget(""), tabs);
    EXPECT_EQ(tabs->objectName(), "pluginsTabWidget");
    EXPECT_EQ(tabs->parentWidget(), &window.dockContents);
    // indexOf gives -1 for a widget the layout does not hold, so this checks that the tabs were
    // really added to the dock's layout and not merely parented to it.
    EXPECT_GE(window.dockContents.layout()->indexOf(tabs), 0);
    QTabWidget* other = second->TabWidget("");
    EXPECT_NE(other, tabs);

    QTabWidget* acquisition = first->TabWidget("Acquisition Control");
    QTabWidget* special = first->TabWidget("Special Functions");
    EXPECT_EQ(special, tabs->widget(1));
    EXPECT_EQ(first->TabWidget("Acquisition Control"), acquisition);
    // This request creates a third group as a side effect, which is why the count below is 3:
    // "Acquisition Control" at 0, "Special Functions" at 1 and the lower-case name at 2. The
    // repeated request before it added nothing.
    EXPECT_NE(first->TabWidget("acquisition control"), acquisition); // letter case counts
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Acquisition Control");
    EXPECT_EQ(tabs->widget(0), acquisition);
    EXPECT_EQ(tabs->tabText(1), "Special Functions");
    EXPECT_EQ(tabs->tabText(2), "acquisition control");
    // Groups made through the first host leave the second device's tabs empty.
    EXPECT_EQ(other->count(), 0);
    EXPECT_EQ(getOrCreateTab(nullptr, "x"), nullptr);
}

// A null dock is an error of the caller and throws; a failure inside the main window is caught by
// the host and comes back as false.
TEST_F(PluginHostTest, DocksGoLeftAndANullDockIsRefused)
{
    auto host = makeHost(1);
    QDockWidget dock;
    try {
        host->AddDockWidget(nullptr);
        FAIL() << "no exception";
    } catch (const KYR::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "DockWidget parameter was nullptr!");
    }
    EXPECT_TRUE(host->AddDockWidget(&dock));
    // One entry only: the null dock was refused before it reached the window.
    ASSERT_EQ(window.docks.size(), 1u);
    EXPECT_EQ(window.docks[0].first, &dock);
    EXPECT_EQ(window.docks[0].second, Qt::LeftDockWidgetArea);

    window.dockThrows = true;
    EXPECT_FALSE(host->AddDockWidget(&dock));
}

// Settings are handed to plug-ins as a map of values, the menu as the window's own object.
TEST_F(PluginHostTest, ParametersAndMainMenuComeFromTheApplicationAndTheMainWindow)
{
    auto host = makeHost(1);
    QSettings& settings = *window.application.getApplicationSettings();
    settings.setValue("zeta", 3);
    settings.setValue("requiredFeatures", QStringList{"Width", "Height"});
    settings.setValue("Group/alpha", "x");

    const QMap<QString, QVariant> parameters = host->Parameters();
    // A QMap keeps its keys sorted, so they differ from the order of insertion: "G" sorts before
    // "r" and "r" before "z". A value inside a group appears under its full path.
    EXPECT_EQ(parameters.keys(), (QStringList{"Group/alpha", "requiredFeatures", "zeta"}));
    EXPECT_EQ(parameters.value("zeta").toInt(), 3);
    EXPECT_EQ(parameters.value("requiredFeatures").toStringList(), (QStringList{"Width", "Height"}));
    EXPECT_EQ(parameters.value("Group/alpha").toString(), "x");

    EXPECT_EQ(host->MainMenu(), &window.menu);
    // When the window has no menu or no application, the host passes on an exception; it does not
    // return null or an empty map.
    window.hasMenu = false;
    EXPECT_THROW(host->MainMenu(), std::runtime_error);
    window.hasApplication = false;
    EXPECT_THROW(host->Parameters(), std::runtime_error);
}

// Goes through the life of a registration: refused calls, one registration per kind, a refused
// double, removal, a new registration and the end of the host.
TEST_F(PluginHostTest, RegistrationTableRefusesNullDoublesAndUnknownClients)
{
    auto host = makeHost(1);
    KYR::Module stream(KYR::KYR_STREAM_MODULE, "S1");
    // Two streams are listed but only S1 has a module. S2 stands for a stream of another device,
    // whose lookup fails.
    window.streamsOverride = [] { return QVector<QString>{"S1", "S2"}; };
    window.moduleOverride = [&](ModuleType type, const QString& id, unsigned long) -> KYR::ModuleInterface* {
        EXPECT_EQ(type, ModuleTypeDataStream);
        if (id == "S1") {
            return &stream;
        }
        throw KYR::RuntimeError("The Device Module is not available");
    };
    RecordingClient client;

    // The four calls share one null check with one message, which plug-ins may see word for word,
    // so the spelling is compared as it is.
    const std::vector<std::function<void()>> nullCalls{
        [&] { host->RegisterFrameReceivedCallback(nullptr, false); },
        [&] { host->RegisterDisplayImageCallback(nullptr, false); },
        [&] { host->UnregisterFrameReceivedCallback(nullptr); },
        [&] { host->UnregisterDisplayImageCallback(nullptr); }};
    for (const auto& call : nullCalls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const KYR::InvalidParameterException& e) {
            EXPECT_STREQ(e.what(), "StremaingInterface parameter was nullptr!");
        }
    }
    // Unregistering a client that was not registered is an error and not a silent no-op.
    try {
        host->UnregisterFrameReceivedCallback(&client);
        ADD_FAILURE() << "no exception";
    } catch (const KYR::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "StremaingInterface not registered!");
    }

    // One registration per kind; the stream of another device is logged.
    host->RegisterFrameReceivedCallback(&client, false);
    host->RegisterDisplayImageCallback(&client, true);
    EXPECT_TRUE(stream.hasListeners(KYR::KYR_EVT_NEWIMAGEDATA));
    EXPECT_TRUE(stream.hasListeners(static_cast<KYR::kyrEventType>(CustomEventNewDisplayImage)));
    // Each of the two registrations tries both streams and fails on S2, so the message appears
    // twice. The failure is logged per stream and does not undo the registration on S1.
    EXPECT_EQ(LogCapture::count(spdlog::level::err,
                                "Failed to register callback for stream with ID: S2 Error: The Device Module is not available"),
              2);
    try {
        // The flag differs from the first registration and the call is still a double: client and
        // kind make up the key, the flag does not.
        host->RegisterFrameReceivedCallback(&client, true);
        ADD_FAILURE() << "no exception";
    } catch (const KYR::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "StremaingInterface already registered!");
    }
    // The refused double must leave the first registration in place.
    EXPECT_TRUE(host->isRegistered(&client, CustomEventNewFrame));

    host->UnregisterFrameReceivedCallback(&client);
    EXPECT_FALSE(host->isRegistered(&client, CustomEventNewFrame));
    // Removing one kind takes its listener off the stream and leaves the display registration of
    // the same client untouched.
    EXPECT_FALSE(stream.hasListeners(KYR::KYR_EVT_NEWIMAGEDATA));
    EXPECT_TRUE(host->isRegistered(&client, CustomEventNewDisplayImage));
    host->RegisterFrameReceivedCallback(&client, false); // again after unregistering

    // The host that goes takes its registrations off the streams.
    host.reset();
    EXPECT_FALSE(stream.hasListeners(KYR::KYR_EVT_NEWIMAGEDATA));
    EXPECT_FALSE(stream.hasListeners(static_cast<KYR::kyrEventType>(CustomEventNewDisplayImage)));
}

// The client learns the state of its lock by trying to read-lock it: with the flag false the try
// fails because the mapper holds it for writing, with the flag true it succeeds.
TEST_F(PluginHostTest, MapperHandsEachCallALockOfItsOwnHeldForWritingUnlessUnlocked)
{
    KYR::kyrNewBufferEventData record{};
    KYR::RawFrame frame(&record);
    for (bool unlocked : {false, true}) {
        RecordingClient client;
        auto mapper = CallbackMapper::create(&client, unlocked);
        // Both handlers are called directly and not through signals, so the client has been called
        // by the time they return and no event loop is needed.
        mapper->onNewRawImage("S1", frame);
        mapper->onNewDisplayImage("S1", QPixmap());
        ASSERT_EQ(client.lockWasFree.size(), 2u);
        EXPECT_EQ(client.lockWasFree[0], unlocked);
        EXPECT_EQ(client.lockWasFree[1], unlocked);
    }
}

// Raw images reach the client on the thread that calls the mapper, display images only through the
// event loop of the mapper's thread. Detaching has to stop both ways.
TEST_F(PluginHostTest, MapperDeliversDisplayImagesOnItsOwnThreadAndNothingOnceDetached)
{
    RecordingClient client;
    auto mapper = CallbackMapper::create(&client, false);
    std::thread emitter([&] { emit mapper->newDisplayImageOnUIThread("S1", QPixmap()); });
    // Joined before the check, so the signal has certainly been emitted. The client list is still
    // empty because this thread has not processed events yet.
    emitter.join();
    EXPECT_TRUE(client.streams.empty()); // queued, not called on the emitting thread
    ASSERT_TRUE(waitFor([&] { return client.streams.size() == 1; }));
    EXPECT_EQ(client.threads[0], QThread::currentThread());

    // A display image still queued when the mapper detaches is not delivered.
    emit mapper->newDisplayImageOnUIThread("S1", QPixmap());
    mapper->detach();
    // Gives the waiting delivery its chance to run; without this the final count would prove
    // nothing about it.
    QCoreApplication::processEvents();
    KYR::kyrNewBufferEventData record{};
    KYR::RawFrame frame(&record);
    mapper->onNewRawImage("S1", frame);
    EXPECT_EQ(client.streams.size(), 1u);

    // A module that is no data stream gives nothing.
    RecordingClient other;
    auto second = CallbackMapper::create(&other, false);
    // It has the type value of a stream but is a plain Module, not a data stream object. The
    // mapper must check that before it uses the module, and must accept null as well.
    KYR::Module module(KYR::KYR_STREAM_MODULE, "S1");
    second->onEvent(KYR::KYR_EVT_NEWIMAGEDATA, &module, nullptr);
    second->onEvent(KYR::KYR_EVT_NEWIMAGEDATA, nullptr, nullptr);
    EXPECT_TRUE(other.streams.empty());
}

// Each image is recognised by its width: images[i] is i + 1 pixels wide, so the widths the client
// records tell which images got through.
TEST_F(PluginHostTest, MapperHandsOnlyTheNewestDisplayImageOfEachStreamOver)
{
    RecordingClient client;
    auto mapper = CallbackMapper::create(&client, false);
    std::vector<QPixmap> images;
    for (int width = 1; width <= 300; ++width) {
        images.emplace_back(width, 1);
    }
    // A stream thread far faster than the event loop: what waits is
    // replaced, never queued up.
    std::thread emitter([&] {
        for (int i = 0; i < 300; ++i) {
            // Every third image goes to S2. The last index divisible by 3 is 297, so S2 ends with
            // width 298; index 299 goes to S1, which ends with width 300.
            emit mapper->newDisplayImageOnUIThread(i % 3 == 0 ? "S2" : "S1", images[i]);
        }
    });
    emitter.join();
    EXPECT_TRUE(client.streams.empty());
    ASSERT_TRUE(waitFor([&] { return client.streams.size() >= 2; }));
    // A further round of events after the two expected calls, so that a surplus delivery would
    // show up in the comparison below.
    QCoreApplication::processEvents();
    // The 300 emissions end in two calls. S1 is served first although the very first image
    // belonged to S2, so the order does not follow the arrival.
    EXPECT_EQ(client.streams, (std::vector<QString>{"S1", "S2"}));
    EXPECT_EQ(client.imageWidths, (std::vector<int>{300, 298})); // the last of each stream
    EXPECT_EQ(client.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));

    // Once delivered, the next image is asked for anew.
    emit mapper->newDisplayImageOnUIThread("S1", images[4]);
    ASSERT_TRUE(waitFor([&] { return client.streams.size() == 3; }));
    EXPECT_EQ(client.imageWidths.back(), 5);
}

// Once detach returns, the client may be destroyed, so it has to wait for a call running on
// another thread. Waiting for a call on its own thread would never end, hence the two cases.
TEST_F(PluginHostTest, MapperWaitsForACallInProgressAndLetsAClientDetachFromItsOwnCall)
{
    KYR::kyrNewBufferEventData record{};
    KYR::RawFrame frame(&record);

    // Detaching from within the client's own call returns at once.
    RecordingClient self;
    auto selfMapper = CallbackMapper::create(&self, false);
    // The callback runs inside the mapper's call, so a detach that waited for this call would
    // block forever.
    self.onFrame = [&] { selfMapper->detach(); };
    selfMapper->onNewRawImage("S1", frame);
    EXPECT_FALSE(selfMapper->isAttached());

    // Detaching on another thread waits until the running call has ended.
    RecordingClient slow;
    auto mapper = CallbackMapper::create(&slow, false);
    // These flags are shared by three threads and therefore atomic: the call has begun, the call
    // may end, the call is about to return.
    std::atomic<bool> inCall{false};
    std::atomic<bool> release{false};
    std::atomic<bool> callEnded{false};
    slow.onFrame = [&] {
        inCall = true;
        // Keeps the client inside its callback until the releaser allows it to leave, which gives
        // detach something to wait for.
        while (!release.load()) {
            std::this_thread::yield();
        }
        callEnded = true;
    };
    std::thread grabber([&] { mapper->onNewRawImage("S1", frame); });
    // Detaching before the call has begun would find nothing to wait for, so the test first makes
    // sure the grabber is inside the callback.
    ASSERT_TRUE(waitFor([&] { return inCall.load(); }));
    std::thread releaser([&] {
        // The detach below is waiting (or about to) by now; let the call end.
        while (mapper->isAttached()) {
            std::this_thread::yield();
        }
        release = true;
    });
    mapper->detach();
    // Had detach returned early, the flag could still be unset here, since the callback sets it as
    // its last step.
    EXPECT_TRUE(callEnded.load());
    // Both threads use locals by reference, so they are joined before the test body ends.
    grabber.join();
    releaser.join();
}

} // namespace
