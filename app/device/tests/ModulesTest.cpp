// Module wrappers, event fetchers, the views' feature access and the device
// manager with its active-device dialog.
#include "DeviceRig.h"

#include "device/DeviceManager.h"
#include "device/FeatureManagerQt.h"

#include "object/Exceptions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>

using devtest::Rig;
using devtest::waitFor;

namespace {

// ------------------------------------------------------------ test doubles

// A feature whose observers the test calls itself.
class TestFeature : public KYR::BaseFeature {
public:
    // invalidate() calls shared_from_this(), which needs a feature already owned by a shared_ptr,
    // so the tests build theirs through make(). The record is a named local because the
    // constructor takes it by non-const reference and would not bind to a temporary.
    static std::shared_ptr<TestFeature> make(const char* name)
    {
        KYR::kyrFeatureParameter record{};
        std::snprintf(record.name, sizeof(record.name), "%s", name);
        return std::make_shared<TestFeature>(record);
    }
    explicit TestFeature(KYR::kyrFeatureParameter& record) : KYR::BaseFeature(0, KYR::KYR_REMOTE_DEVICE_MODULE, record) {}
    // The shared pointer stored here keeps the observer alive for as long as the feature lives,
    // even once the object that registered it is gone.
    bool RegisterObserver(KYR::FeatureObserverInterfacePtr observer) override
    {
        observers.push_back(observer);
        return true;
    }
    // Reports success but leaves the observer in the list, so a later invalidate() still calls it.
    // The last step of InvalidationsAreBatchedAndNoneIsLost depends on this.
    bool UnregisterObserver(KYR::FeatureObserverInterfacePtr) override { return true; }
    // Calls the observers synchronously on the caller's thread, so a test picks the thread of a
    // notification by where it calls this.
    void invalidate()
    {
        for (auto& observer : observers) {
            observer->onFeatureChanged(shared_from_this());
        }
    }
    std::vector<KYR::FeatureObserverInterfacePtr> observers;
};

// A module's features as plain values; names it does not have throw as the
// real manager does.
class FakeManager : public KYR::FeatureManagerInterface {
public:
    std::vector<std::shared_ptr<KYR::Feature>> getFeatures() const override { return {}; }
    std::shared_ptr<KYR::FeatureTreeNode> getFeatureTreeRoot() const override { return nullptr; }
    // Leaves the caller's record untouched, so whatever it held before the call is still there
    // afterwards.
    void getValue(const char*, KYR::kyrFeatureParameter&) const override {}
    // The typed setters turn the value into text and share write(). std::to_string prints a double
    // with six decimals, so 2.5 is kept and logged as "2.500000", while the integer 16382 stays
    // "16382".
    void setValue(const char* name, long value) override { write(name, std::to_string(value)); }
    void setValue(const char* name, double value) override { write(name, std::to_string(value)); }
    void setValue(const char* name, const std::string& value) override { write(name, value); }
    void setValue(const char* name, bool value) override { write(name, value ? "1" : "0"); }
    // std::stol and std::stod throw on text that is not a number, so a feature read as a number
    // must be seeded with digits, not with an empty string.
    void getValue(const char* name, long& value) const override { value = std::stol(read(name)); }
    void getValue(const char* name, double& value) const override { value = std::stod(read(name)); }
    void getValue(const char* name, std::string& value) const override { value = read(name); }
    // Only "1" reads as true, which matches what the bool setter stores; a seed such as "true"
    // would read as false.
    void getValue(const char* name, bool& value) const override { value = read(name) == "1"; }
    // The lookup comes first, so an unknown command throws NotFoundException even while
    // failCommands is set. A refused command throws before the counter moves, so executed counts
    // successful runs only.
    void execute(const char* name) const override
    {
        read(name);
        if (failCommands) {
            throw KYR::NoAccessException("refused");
        }
        ++executed;
    }
    // Unlike read(), an unknown name gives a null pointer here and no exception. The lookup uses
    // the features map, so a name seeded only in values is not found.
    std::shared_ptr<KYR::Feature> getFeature(const char* name) const override
    {
        auto it = features.find(name);
        return it == features.end() ? nullptr : it->second;
    }

    // The keys decide which features the module has: a name must be seeded here before it can be
    // read, written or executed.
    std::map<std::string, std::string> values;
    // Successful writes in call order as "name=value". A write that throws adds no entry, so the
    // size tells whether a value got through to the module.
    std::vector<std::string> writes;
    std::map<std::string, std::shared_ptr<KYR::Feature>> features;
    mutable int executed = 0;
    bool failCommands = false;

private:
    std::string read(const char* name) const
    {
        auto it = values.find(name);
        if (it == values.end()) {
            throw KYR::NotFoundException(std::string("Feature with name ") + name + " was not found!");
        }
        return it->second;
    }
    // read() is called only for its exception. Without it, operator[] below would create the
    // missing feature and the write would succeed.
    void write(const char* name, const std::string& value)
    {
        read(name);
        values[name] = value;
        writes.push_back(std::string(name) + "=" + value);
    }
};

// Sets the name and type only. The value to write is passed to SetValue separately, so the one
// held in the record is not filled in.
kyrFeatureData record(const char* name, KYR::kyrFeatureType type)
{
    kyrFeatureData data;
    std::snprintf(data.parameter.name, sizeof(data.parameter.name), "%s", name);
    data.parameter.type = type;
    return data;
}

// ------------------------------------------------------------ feature access

TEST(FeatureAccess, LedFlashAndTriggerDelayInterlock)
{
    // One row seeds the module with flash and delay, writes value to feature, and expects the
    // returned code and whether the write reached the module.
    struct Case {
        const char* name;
        const char* flash;
        const char* delay;
        const char* feature;
        QVariant value;
        int result;
        bool written;
    };
    // The limit itself is allowed: with the flash going on, 16382 passes and 16383 is refused. The
    // rule concerns the combination, so 16383 is accepted while the flash is off, and switching
    // the flash off works even at 20000.
    const Case cases[] = {
        {"flash on at the limit", "0", "16382", "LedFlashEnable", true, 0, true},
        {"flash on above the limit", "0", "16383", "LedFlashEnable", true, KYR::KYR_ERR_INVALID_PARAMETER, false},
        {"flash off whatever the delay", "1", "20000", "LedFlashEnable", false, 0, true},
        {"delay above the limit, flash off", "0", "0", "TriggerDelayLines", 16383, 0, true},
        {"delay above the limit, flash on", "1", "0", "TriggerDelayLines", 16383, KYR::KYR_ERR_INVALID_PARAMETER, false},
        {"delay at the limit, flash on", "1", "0", "TriggerDelayLines", 16382, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each row starts with an empty write log, so the expected count is
        // simply 1 or 0.
        auto manager = std::make_shared<FakeManager>();
        manager->values = {{"LedFlashEnable", c.flash}, {"TriggerDelayLines", c.delay}};
        FeatureManagerQt access(manager, nullptr);
        QSignalSpy flashRefused(&access, &FeatureManagerQt::ledFlashEnableResultSent);
        QSignalSpy delayRefused(&access, &FeatureManagerQt::triggerDelayLinesResultSent);
        const bool isFlash = std::string(c.feature) == "LedFlashEnable";
        kyrFeatureData data = record(c.feature, isFlash ? KYR::KYR_BOOLEAN_TYPE : KYR::KYR_INT_TYPE);
        EXPECT_EQ(access.SetValue(data, c.value), c.result);
        EXPECT_EQ(manager->writes.size(), c.written ? 1u : 0u);
        // A refusal is also announced by the signal belonging to the feature being written, with
        // the text for the user as its second argument.
        if (c.result != 0) {
            QSignalSpy& spy = isFlash ? flashRefused : delayRefused;
            ASSERT_EQ(spy.count(), 1);
            const QString message = spy.at(0).at(1).toString();
            EXPECT_TRUE(message.startsWith("The trigger delay value exceeds the limit: \"16382\"."));
            EXPECT_TRUE(message.endsWith(isFlash ? "Reduce the value to turn on the led flash."
                                                 : "Turn of the led flash to raise it."));
        }
    }

    // A module without the partner feature refuses the rule's writes.
    auto manager = std::make_shared<FakeManager>();
    // LedFlashEnable is left out on purpose. Looking it up throws NotFoundException, so even a
    // delay of 5, far below the limit, comes back as not found.
    manager->values = {{"TriggerDelayLines", "0"}};
    FeatureManagerQt access(manager, nullptr);
    kyrFeatureData delay = record("TriggerDelayLines", KYR::KYR_INT_TYPE);
    EXPECT_EQ(access.SetValue(delay, 5), KYR::KYR_ERR_NOT_FOUND);
}

// SetValue chooses the manager call by the type in the record and turns SDK exceptions into return
// codes. The two user set commands also report their outcome through signals, on success and on
// failure.
TEST(FeatureAccess, WritesByTypeAndUserSetResults)
{
    auto manager = std::make_shared<FakeManager>();
    // The commands are listed because execute() looks the name up first. "Cat" is listed so that a
    // mistaken write to it would succeed and show up in writes instead of failing as not found.
    manager->values = {{"Gain", "0"}, {"Mode", "A"}, {"UserSetLoad", ""}, {"UserSetSave", ""}, {"Cat", ""}};
    FeatureManagerQt access(manager, nullptr);
    QSignalSpy loaded(&access, &FeatureManagerQt::userSetLoadResultSent);
    QSignalSpy saved(&access, &FeatureManagerQt::userSetSaveResultSent);

    kyrFeatureData gain = record("Gain", KYR::KYR_FLOAT_TYPE);
    EXPECT_EQ(access.SetValue(gain, 2.5), 0);
    kyrFeatureData mode = record("Mode", KYR::KYR_ENUMERATION_TYPE);
    EXPECT_EQ(access.SetValue(mode, QString("B")), 0);
    EXPECT_EQ(manager->values["Mode"], "B");
    // Categories and enumeration entries hold nothing to write, so SetValue returns 0 without
    // touching the module.
    kyrFeatureData category = record("Cat", KYR::KYR_CATEGORY);
    EXPECT_EQ(access.SetValue(category, 1), 0);
    kyrFeatureData entry = record("Cat", KYR::KYR_ENUMENTRY_TYPE);
    EXPECT_EQ(access.SetValue(entry, 1), 0);
    // The two entries are Gain and Mode; the calls for "Cat" added none.
    EXPECT_EQ(manager->writes.size(), 2u);

    kyrFeatureData load = record("UserSetLoad", KYR::KYR_COMMAND);
    EXPECT_EQ(access.SetValue(load, QVariant()), 0);
    EXPECT_EQ(manager->executed, 1);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).value<KYR::kyrErr>(), KYR::KYR_SUCCESS);
    // From here execute() throws NoAccessException, and the same code must arrive both as the
    // return value and in the signal.
    manager->failCommands = true;
    kyrFeatureData save = record("UserSetSave", KYR::KYR_COMMAND);
    EXPECT_EQ(access.SetValue(save, QVariant()), KYR::KYR_ERR_NO_ACCESS);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).value<KYR::kyrErr>(), KYR::KYR_ERR_NO_ACCESS);

    kyrFeatureData missing = record("Nope", KYR::KYR_INT_TYPE);
    EXPECT_EQ(access.SetValue(missing, 1), KYR::KYR_ERR_NOT_FOUND);

    QVariant value;
    // For a boolean parameter the value is taken from valueInt, with 0 giving false and 1 giving
    // true.
    KYR::kyrFeatureParameter flag{};
    flag.type = KYR::KYR_BOOLEAN_TYPE;
    flag.valueInt = 0;
    access.getValue(value, flag);
    EXPECT_EQ(value, QVariant(false));
    flag.valueInt = 1;
    access.getValue(value, flag);
    EXPECT_EQ(value, QVariant(true));
}

TEST(FeatureAccess, InvalidationsAreBatchedAndNoneIsLost)
{
    auto manager = std::make_shared<FakeManager>();
    std::vector<std::shared_ptr<TestFeature>> features;
    // RegisterInvalidateCB takes a name, so the features have to be in the manager's map before
    // the wrapper registers for them.
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        features.push_back(TestFeature::make(name));
        manager->features[name] = features.back();
    }
    auto access = std::make_unique<FeatureManagerQt>(manager, nullptr);
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        access->RegisterInvalidateCB(name);
    }
    access->RegisterInvalidateCB("unknown"); // nothing happens

    // The lambda below is connected without a context object, so it runs in the thread that emits
    // the signal. The map has no lock and relies on the signal coming from the event loop that
    // waitFor() runs, not from the std::threads.
    std::map<QString, int> seen;
    QObject::connect(access.get(), &FeatureManagerQt::featureInvalidated, [&](const QString& name) {
        ++seen[name];
        QThread::msleep(30); // slow handling: a tick cannot report them all
    });
    // Ten invalidations of one feature from an SDK thread give one signal.
    std::thread sdk([&] {
        for (int i = 0; i < 10; ++i) {
            features[0]->invalidate();
        }
    });
    // Joining before any events are processed means all ten invalidations are made while this
    // thread's event loop stands still, so they can be merged into one signal.
    sdk.join();
    // The size alone would already hold after the first signal. Waiting for pendingCount() to
    // reach 0 as well makes sure no repeat is still queued when the count is checked.
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1 && access->pendingCount() == 0; }));
    EXPECT_EQ(seen[QString("A")], 1);

    // Five at once with slow handling are reported over several ticks,
    // each once.
    seen.clear();
    // Five reports at 30 ms each take about 150 ms of handling, which pushes them past a single
    // tick. Both a lost name and one reported twice would show in the map.
    std::thread burst([&] {
        for (auto& feature : features) {
            feature->invalidate();
        }
    });
    burst.join();
    ASSERT_TRUE(waitFor([&] { return seen.size() == 5 && access->pendingCount() == 0; }));
    for (const auto& entry : seen) {
        EXPECT_EQ(entry.second, 1) << entry.first.toStdString();
    }

    // An invalidation after the wrapper has gone reaches nothing.
    access.reset();
    // The feature still holds the observer, because UnregisterObserver drops nothing, so this call
    // does reach it and it must cope with the wrapper being gone.
    features[0]->invalidate();
}

TEST(FeatureAccess, DataOfCameraFeatures)
{
    Rig rig;
    auto camera = rig.openCamera();
    // The cast selects ModuleQt's getFeatureManager(). The unique_ptr takes ownership of the
    // object it returns.
    std::unique_ptr<FeatureManagerQt> access(static_cast<ModuleQt*>(camera.get())->getFeatureManager());
    EXPECT_TRUE(access->objectName().startsWith("FeatureManagerQt_"));

    kyrFeatureData data;
    ASSERT_TRUE(access->GetData("PixelFormat", data));
    EXPECT_EQ(data.value.toString(), "Mono8");
    EXPECT_TRUE(data.entryNames.contains("BayerRG8"));
    // The two lists run in parallel, one display name for each entry name.
    EXPECT_EQ(data.entryNames.size(), data.displayNames.size());

    // The record filled for PixelFormat is reused deliberately, to show that GetData clears what
    // an earlier feature left behind.
    ASSERT_TRUE(access->GetData("Width", data)); // lists of the enumeration are dropped
    EXPECT_TRUE(data.entryNames.isEmpty());
    EXPECT_TRUE(data.displayNames.isEmpty());
    EXPECT_EQ(data.value.type(), QVariant::LongLong);
    EXPECT_TRUE(access->isFeatureWritable("Width"));
    EXPECT_FALSE(access->isFeatureWritable("PayloadSize"));
    EXPECT_FALSE(access->isFeatureWritable("NoSuchFeature"));

    // A marker to prove that a failed GetData leaves the record alone. The record therefore still
    // describes Width, which the SetValue call below relies on.
    data.tooltip = "kept";
    EXPECT_FALSE(access->GetData("NoSuchFeature", data));
    EXPECT_EQ(data.tooltip, "kept");

    // A write through the access reaches the camera.
    EXPECT_EQ(access->SetValue(data, 128), 0);
    ASSERT_TRUE(access->GetData("Width", data));
    EXPECT_EQ(data.value.toLongLong(), 128);
}

// ------------------------------------------------------------ modules and events

TEST(Modules, EventRegistrationKeepsTheFirstAndSurvivesRefusals)
{
    Rig rig;
    auto camera = rig.openCamera();
    ModuleQt* system = camera->getInterface()->parentModule();
    ASSERT_NE(system, nullptr);

    // The counters are atomic because the handlers can run on a thread other than the one that
    // waits here.
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    system->registerEventQt(
        KYR::KYR_EVT_ERROR,
        [&](KYR::kyrErr err, KYR::kyrEventData* data) {
            if (err == KYR::KYR_SUCCESS && data) {
                ++first;
            }
            return true;
        },
        std::chrono::milliseconds(1000));
    // An event type takes one handler at a time. This second registration is ignored, so neither
    // its handler nor its 10 ms timeout replaces the first.
    system->registerEventQt(
        KYR::KYR_EVT_ERROR,
        [&](KYR::kyrErr, KYR::kyrEventData*) {
            ++second;
            return true;
        },
        std::chrono::milliseconds(10));
    ASSERT_TRUE(system->hasEventRegisteredQt(KYR::KYR_EVT_ERROR));
    // fireEvent() returns -100 when the simulator library or its entry point is not found, so the
    // assertion also catches a broken setup before the wait runs into its timeout.
    ASSERT_EQ(rig.fireEvent(0, 0, 7, "E"), 0);
    ASSERT_TRUE(waitFor([&] { return first.load() == 1; }));
    EXPECT_EQ(second.load(), 0);
    // The handler has to be removed before registerErrorEvent() below; while it is registered, a
    // new one for the same event type would be ignored.
    system->unregisterEventQt(KYR::KYR_EVT_ERROR);
    EXPECT_FALSE(system->hasEventRegisteredQt(KYR::KYR_EVT_ERROR));
    system->unregisterEventQt(KYR::KYR_EVT_MODULE); // never registered: nothing

    // The default handler signals error events with a copy of the record.
    QSignalSpy errors(system, &ModuleQt::onErrorEvent);
    system->registerErrorEvent();
    ASSERT_EQ(rig.fireEvent(0, 0, 9, "E2"), 0);
    ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
    // The id 9 belongs to the second event, not the first one's 7. The signal carries the record
    // by value, so it can be read here long after the handler has returned.
    EXPECT_EQ(errors.at(0).at(0).value<KYR::kyrEventData>().eventId, 9u);
    system->unregisterEventQt(KYR::KYR_EVT_ERROR);

    // A module whose handle the SDK does not know: the registration is
    // refused silently and still counts until it is removed.
    SystemQt stray("", 0xDEAD);
    stray.registerErrorEvent();
    EXPECT_TRUE(stray.hasEventRegisteredQt(KYR::KYR_EVT_ERROR));
    stray.unregisterEventQt(KYR::KYR_EVT_ERROR);
    EXPECT_FALSE(stray.hasEventRegisteredQt(KYR::KYR_EVT_ERROR));
}

TEST(Modules, FetcherDestroyedWhileWaitingEndsAtOnce)
{
    Rig rig;
    auto camera = rig.openCamera();
    DataStreamQt* stream = camera->getDataStream(0);
    stream->open();
    std::atomic<int> aborted{0};
    std::atomic<int> calls{0};
    // The timeout of 600000 ms is ten minutes, so a destructor that merely waited for it would
    // visibly hang the test. The qualified nativeHandle() calls pick the SDK base classes'
    // versions.
    auto fetcher = std::make_unique<EventFetcher<KYR::kyrNewBufferEventData>>(
        stream->KYR::DataStream::nativeHandle(), KYR::KYR_EVT_NEWIMAGEDATA,
        [&](KYR::kyrErr err, KYR::kyrNewBufferEventData*) {
            ++calls;
            if (err == KYR::KYR_ERR_ABORTED) {
                ++aborted;
            }
            return true;
        },
        600000, KYR::KYR_STREAM_MODULE, camera->KYR::Camera::nativeHandle());
    ASSERT_TRUE(fetcher->isRegistered());
    fetcher.reset(); // blocked in a ten-minute wait: the kill ends it
    // Acquisition is never started, so no frame should arrive and the abort is the one call to
    // expect. Zero calls are accepted too, and the next check requires that any call made was the
    // abort.
    EXPECT_LE(calls.load(), 1);
    EXPECT_EQ(aborted.load(), calls.load());

    // A registration the SDK refuses leaves an inert fetcher.
    EventFetcher<KYR::kyrEventData> inert(0xDEAD, KYR::KYR_EVT_ERROR, [](KYR::kyrErr, KYR::kyrEventData*) { return true; },
                                          10, KYR::KYR_TL_MODULE, 0xDEAD);
    // A refused registration must not throw from the constructor, and no thread is started for it.
    EXPECT_FALSE(inert.isRegistered());
    EXPECT_FALSE(inert.isRunning());
}

// ------------------------------------------------------------ device manager

std::unique_ptr<QLV::IDevice> offlineDevice(const char* serial, const char* model = "VLS")
{
    // The record is zeroed and only the serial number and model are filled in, which is what the
    // lookups and the dialog use. The tests do not open these devices.
    KYR::kyrDeviceInfo info{};
    std::snprintf(info.serialNumber, sizeof(info.serialNumber), "%s", serial);
    std::snprintf(info.model, sizeof(info.model), "%s", model);
    return std::make_unique<CameraQt>(info, nullptr, nullptr);
}

TEST(DeviceManager, CurrentDeviceFollowsAddsAndRemoves)
{
    QLV::DeviceManager manager;
    // Each added device becomes the current one, so after ids 3 and 7 the current id is 7.
    manager.addDevice(3, offlineDevice("S3"));
    QLV::IDevice* seven = manager.addDevice(7, offlineDevice("S7"));
    EXPECT_EQ(manager.getCurrentDeviceId(), 7u);
    EXPECT_EQ(manager.getCurrentDevice(), seven);
    // A second device under a taken id is dropped; the first stays.
    EXPECT_EQ(manager.addDevice(7, offlineDevice("other")), seven);
    EXPECT_EQ(manager.getDeviceBySerialNumber("other"), nullptr);
    EXPECT_EQ(manager.getDeviceBySerialNumber("S3"), manager.getDevice(3));
    // Serial numbers are compared with case, so "s3" does not find "S3".
    EXPECT_EQ(manager.getDeviceBySerialNumber("s3"), nullptr);

    // An id without a device is accepted: the current id becomes 42 while the current device is
    // null.
    manager.setCurrentDevice(42);
    EXPECT_EQ(manager.getCurrentDevice(), nullptr);
    manager.removeDevice(99); // absent: nothing changes
    EXPECT_EQ(manager.getCurrentDeviceId(), 42u);
    // The current id is still the unused 42 here. Removing device 7 makes the manager settle on a
    // device that exists, which leaves 3.
    manager.removeDevice(7);
    EXPECT_EQ(manager.getCurrentDeviceId(), 3u);
    // Removing the last device sets the current id to 0, which stands for no device.
    manager.removeCurrentDevice();
    EXPECT_EQ(manager.getCurrentDeviceId(), 0u);
    EXPECT_TRUE(manager.getDevicesMap().empty());
    EXPECT_TRUE(manager.selectActiveDevice()); // fewer than two: no dialog

    // Two devices may share a serial number under different ids; the lookup then returns the one
    // with the lower id.
    manager.addDevice(1, offlineDevice("same"));
    manager.addDevice(2, offlineDevice("same"));
    EXPECT_EQ(manager.getDeviceBySerialNumber("same"), manager.getDevice(1));
    manager.removeDevices();
    EXPECT_EQ(manager.getCurrentDeviceId(), 0u);
}

// Answers the next modal dialog: clicks the radio button named `serial`
// (none when empty), then the button named `button`.
void answerDialog(const QString& serial, const QString& button)
{
    // selectActiveDevice() blocks while its dialog is open, so the answer must be queued before
    // the call. The timer then fires inside the dialog's own event loop.
    QTimer::singleShot(0, [serial, button] {
        QWidget* dialog = QApplication::activeModalWidget();
        // The timer can fire before the dialog is up, so the answer queues itself again until a
        // modal widget exists.
        if (dialog == nullptr) {
            answerDialog(serial, button);
            return;
        }
        EXPECT_EQ(dialog->windowTitle(), "Select Device");
        if (!serial.isEmpty()) {
            // The radio buttons carry the serial number as their object name. A missing one is
            // only recorded as a failure, so the button below is still clicked and the dialog does
            // not stay open and block the test.
            auto* radio = dialog->findChild<QRadioButton*>(serial);
            EXPECT_NE(radio, nullptr);
            if (radio) {
                radio->click();
            }
        }
        dialog->findChild<QPushButton*>(button)->click();
    });
}

TEST(DeviceManager, ActiveDeviceChosenInTheDialog)
{
    // Declared before the manager so that it is destroyed after it: the cameras the manager owns
    // go away while the simulator still exists.
    Rig rig(devtest::config(2, 1));
    QLV::DeviceManager manager;
    manager.addDevice(1, rig.openCamera(0));
    manager.addDevice(2, rig.openCamera(1));
    ASSERT_EQ(manager.getCurrentDeviceId(), 2u);

    answerDialog(QString(), "pb_SelectCamera"); // nothing picked: current stays
    EXPECT_TRUE(manager.selectActiveDevice());
    EXPECT_EQ(manager.getCurrentDeviceId(), 2u);

    answerDialog(QString::fromStdString(objtest::serialOf(0)), "pb_SelectCamera");
    EXPECT_TRUE(manager.selectActiveDevice());
    EXPECT_EQ(manager.getCurrentDeviceId(), 1u);

    // The other device is picked before cancelling, to show that cancel returns false and discards
    // the choice.
    answerDialog(QString::fromStdString(objtest::serialOf(1)), "pb_cancel");
    EXPECT_FALSE(manager.selectActiveDevice());
    EXPECT_EQ(manager.getCurrentDeviceId(), 1u);

    const unsigned long handle = manager.getDevice(2)->KYR::Camera::nativeHandle();
    EXPECT_EQ(manager.getDeviceByHandle(handle), manager.getDevice(2));
    manager.setCurrentDeviceByHandle(handle);
    EXPECT_EQ(manager.getCurrentDeviceId(), 2u);
    // Device 2 is the current one here, so removing it by handle makes the remaining device 1
    // current.
    manager.removeDeviceByHandle(handle);
    EXPECT_EQ(manager.getCurrentDeviceId(), 1u);
    manager.resetDevices();
}

TEST(DeviceManager, DialogListsEveryDeviceWithTheCurrentChecked)
{
    QLV::DeviceManager::DeviceMap devices;
    devices.emplace(4, offlineDevice("A1", "ModelA"));
    devices.emplace(9, offlineDevice("B2", "ModelB"));
    // The id 9 belongs to "B2", so that button must start out checked.
    QLV::SelectActiveDevice dialog(devices, 9, nullptr);
    auto* a = dialog.findChild<QRadioButton*>("A1");
    auto* b = dialog.findChild<QRadioButton*>("B2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->text(), "ModelA - A1");
    EXPECT_TRUE(b->isChecked());
    // The current device's button counts as the selection.
    EXPECT_EQ(dialog.getSelectedDeviceSerNumber(), "B2");
    // The buttons exclude each other: clicking one moves the selection, and clicking the other
    // moves it back.
    a->click();
    EXPECT_EQ(dialog.getSelectedDeviceSerNumber(), "A1");
    b->click();
    EXPECT_EQ(dialog.getSelectedDeviceSerNumber(), "B2");
}

TEST(Utils, HiddenWidgetGivesUpItsSpace)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* left = new QPushButton("left");
    auto* right = new QPushButton("right");
    layout->addWidget(left);
    layout->addWidget(right);
    window.resize(400, 50);
    // The window must be shown, since a child of a hidden window is never visible and the
    // isVisible() check below would pass without hideWidget() doing anything.
    window.show();
    // Applies the layout at once, without waiting for the event loop, so the width read next is a
    // real one. The second activate() does the same after the button is hidden.
    layout->activate();
    const int before = right->width();
    Utils::hideWidget(left);
    layout->activate();
    EXPECT_FALSE(left->isVisible());
    EXPECT_GT(right->width(), before);
    // A null widget must be accepted and ignored.
    Utils::hideWidget(nullptr);

    // No device, or no error reported by the device: no box.
    Utils::displayDeviceErrorMessage(nullptr, "Open");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
