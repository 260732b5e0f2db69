// Feature observation, selector scopes, the plug-ins' log and the device
// error notice, over the simulated test camera.
#include "DeviceErrorNotifier.h"
#include "FeatureManager.h"
#include "PluginFeatureObserver.h"
#include "PluginLog.h"
#include "PluginTestCamera.h"
#include "SetSelectorTempScoped.h"
#include "TestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One record type serves both sinks. Log records leave `title` empty, because the log callback
// receives only a level and a text.
struct Message {
    PlugInHostLogLevel level;
    QString title;
    QString text;
};

// Installs sinks that collect what the plug-ins log and notify.
class CollectingSinks {
public:
    // Passing `this` as the last argument marks the sinks as belonging to this object, which is
    // what release() later goes by. The callbacks hold a pointer to the object too, so it must
    // stay in place while they are installed.
    CollectingSinks()
    {
        PluginLog::get().init(
            [this](PlugInHostLogLevel level, const QString& text) { logs.push_back({level, QString(), text}); },
            [this](PlugInHostLogLevel level, const QString& title, const QString& text) {
                notices.push_back({level, title, text});
            },
            this);
    }
    // Releasing in the destructor body takes the callbacks out before the two vectors they append
    // to are destroyed. Sinks installed earlier then serve again.
    ~CollectingSinks() { PluginLog::get().release(this); }

    std::vector<Message> logs;
    std::vector<Message> notices;
};

// The manager here has no log function, so its own warnings do not mix with what CollectingSinks
// gathers through PluginLog.
class ObservationTest : public testing::Test {
protected:
    void SetUp() override
    {
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        manager = std::make_unique<FeatureManager>(camera->features());
    }

    QString selector() { return manager->GetStringValue("TriggerSelector"); }

    std::unique_ptr<PluginTestCamera> camera;
    std::unique_ptr<FeatureManager> manager;
};

} // namespace

TEST_F(ObservationTest, ObserverSignalsTheNameOfTheChangedFeature)
{
    // The observer is held by a shared pointer because it is registered with the feature in that
    // form further down.
    auto observer = std::make_shared<PluginFeatureObserver>();
    QSignalSpy spy(observer.get(), &PluginFeatureObserver::setChangedFeature);

    // A null feature has no name to report and must produce no signal, which also keeps the count
    // of one below exact.
    observer->onFeatureChanged(nullptr);
    EXPECT_EQ(spy.count(), 0);
    observer->onFeatureChanged(camera->feature("SnapInt"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "SnapInt");

    // Registered with a feature object, it hears of the feature's writes.
    ASSERT_TRUE(camera->feature("GainMode")->RegisterObserver(observer));
    manager->SetValue("GainMode", QString("Hi"));
    // The count is only a lower bound, since one write may be notified more than once. The last
    // signal is the one that has to name GainMode.
    ASSERT_GE(spy.count(), 2);
    EXPECT_EQ(spy.last().at(0).toString(), "GainMode");
    camera->feature("GainMode")->UnregisterObserver(observer);

    // Its Qt cast answers its class name and the observer interface's id.
    EXPECT_EQ(observer->qt_metacast("PluginFeatureObserver"), static_cast<void*>(observer.get()));
    // The inner cast to the interface is needed: with several base classes, that part of the
    // object may have another address than the object itself, and a void pointer cannot be
    // adjusted afterwards. The qobject_cast below relies on the same answer.
    EXPECT_EQ(observer->qt_metacast("IFeatureObserver"),
              static_cast<void*>(static_cast<KYR::FeatureObserverInterface*>(observer.get())));
    EXPECT_EQ(qobject_cast<KYR::FeatureObserverInterface*>(observer.get()), observer.get());
}

TEST_F(ObservationTest, SelectorScopesRestoreThePreviousEntry)
{
    manager->SetValue("TriggerSelector", QString("LineStart"));
    {
        // The constructor notes the current entry, LineStart, and selects FrameStart; the
        // destructor puts the noted entry back. The object therefore needs a name, as a temporary
        // would end with its statement.
        SetSelectorTempScoped outer("TriggerSelector", "FrameStart", *manager);
        EXPECT_EQ(selector(), "FrameStart");
        manager->SetValue("TriggerMode", QString("On"));
        {
            SetSelectorTempScoped inner("TriggerSelector", "FrameActive", *manager);
            EXPECT_EQ(selector(), "FrameActive");
            // TriggerMode is kept per selector entry: On was written for FrameStart, while
            // FrameActive still reads Off. This shows that the selector really moved in the
            // camera.
            EXPECT_EQ(manager->GetStringValue("TriggerMode"), "Off");
        }
        // The inner scope returns to the entry it found, FrameStart, not to the LineStart from
        // before the outer one, so scopes can be nested.
        EXPECT_EQ(selector(), "FrameStart");
        EXPECT_EQ(manager->GetStringValue("TriggerMode"), "On");
    }
    EXPECT_EQ(selector(), "LineStart");

    // An entry the selector refuses leaves it where it was, before and after.
    {
        SetSelectorTempScoped refused("TriggerSelector", "NoSuchEntry", *manager);
        EXPECT_EQ(selector(), "LineStart");
    }
    EXPECT_EQ(selector(), "LineStart");

    // A selector the manager does not hold: nothing written, nothing thrown.
    EXPECT_NO_THROW({ SetSelectorTempScoped missing("NoSelector", "FrameStart", *manager); });
    EXPECT_EQ(selector(), "LineStart");
}

TEST_F(ObservationTest, PluginLogServesTheSinksInstalledLast)
{
    // Nothing installed: dropped.
    EXPECT_NO_THROW(LogW("dropped"));
    EXPECT_NO_THROW(NotifyW("dropped", "title"));

    std::vector<Message> first;
    std::vector<Message> second;
    // No owner is passed, so this installs the base sinks, which a later plain init replaces.
    PluginLog::get().init([&](PlugInHostLogLevel level, const QString& text) { first.push_back({level, "", text}); },
                          nullptr);
    // A log sink without a notification sink: notifications are dropped.
    EXPECT_NO_THROW(NotifyW("no notification sink", "title"));
    LogE("error");
    LogW("warning");
    // Exactly two records: the notification without a sink was not passed to the log sink instead.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].level, PlugInHostLogError);
    EXPECT_EQ(first[1].level, PlugInHostLogWarning);

    {
        CollectingSinks tab;
        LogW("to the tab");
        NotifyW("the text", "the title");
        // While the tab's sinks are installed, only they are served. The earlier log sink still
        // has its two records.
        EXPECT_EQ(first.size(), 2u);
        ASSERT_EQ(tab.logs.size(), 1u);
        EXPECT_EQ(tab.logs[0].text, "to the tab");
        ASSERT_EQ(tab.notices.size(), 1u);
        EXPECT_EQ(tab.notices[0].level, PlugInHostLogWarning);
        EXPECT_EQ(tab.notices[0].title, "the title");
        EXPECT_EQ(tab.notices[0].text, "the text");
    }
    // The tab's sinks went with it: the earlier ones serve again.
    LogW("after the tab");
    EXPECT_EQ(first.back().text, "after the tab");

    // A plain init replaces everything.
    PluginLog::get().init([&](PlugInHostLogLevel level, const QString& text) { second.push_back({level, "", text}); },
                          nullptr);
    LogW("replaced");
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(first.back().text, "after the tab");
    // The callbacks refer to local vectors of this test, so they have to be removed before it
    // returns; a later log call would otherwise write to vectors that are gone.
    PluginLog::get().init(nullptr, nullptr);
}

TEST_F(ObservationTest, DeviceErrorNoticeShowsTheCamerasOwnError)
{
    CollectingSinks sinks;

    // No device error has been set yet, so the call stays silent.
    DeviceErrorNotifier::Warning(*manager, "GainMode", "");
    EXPECT_TRUE(sinks.notices.empty());

    camera->feature("DeviceErrorCode")->SetValue(26L);
    camera->feature("DeviceErrorMessage")->SetValue(std::string("LineRate"));
    DeviceErrorNotifier::Warning(*manager, "GainMode", "");
    ASSERT_EQ(sinks.notices.size(), 1u);
    EXPECT_EQ(sinks.notices[0].level, PlugInHostLogWarning);
    // The code is shown in hexadecimal, filled up to eight digits: 26 becomes 0x0000001a.
    EXPECT_EQ(sinks.notices[0].title, "DeviceErrorCode: 0x0000001a");
    // The notice shows the descriptive texts of the current error, not the entry name LineRate
    // that was written.
    EXPECT_EQ(sinks.notices[0].text, "Lower the line rate.\nLine rate too high");
    EXPECT_TRUE(sinks.logs.empty());

    // A camera without the error features: an error record, no notice.
    auto features = camera->features();
    // Only the local copy of the list loses DeviceErrorCode. remove_if moves the features to keep
    // to the front and erase cuts off the rest.
    features.erase(std::remove_if(features.begin(), features.end(),
                                  [](const std::shared_ptr<KYR::Feature>& f) {
                                      std::string name;
                                      f->GetName(name);
                                      return name == "DeviceErrorCode";
                                  }),
                   features.end());
    FeatureManager without(features);
    DeviceErrorNotifier::Warning(without, "GainMode", "");
    // Still the one notice from before. The missing feature does not reach the caller as an
    // exception; the manager's "was not found" text ends up in the error record after "Err:".
    EXPECT_EQ(sinks.notices.size(), 1u);
    ASSERT_EQ(sinks.logs.size(), 1u);
    EXPECT_EQ(sinks.logs[0].level, PlugInHostLogError);
    EXPECT_EQ(sinks.logs[0].text, "Failed to get device error message! Err: Feature DeviceErrorCode was not found!");
}
