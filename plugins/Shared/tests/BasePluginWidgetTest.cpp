// The base tab widget: observation of the required features while shown,
// the refresh at once and every 1000 ms, the changed names, and the
// image-display tab's frame callbacks.
#include "BasePluginWidget.h"

#include "FakeHost.h"
#include "FeatureWrapper.h"
#include "PluginLog.h"
#include "PluginTestCamera.h"
#include "TestApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QReadWriteLock>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A tab whose refresh only copies m_changedFeatures, so a test can compare what each refresh saw
// with what the list holds afterwards. The default required names are three the camera has and
// "Missing", which it lacks.
class TestTab : public BasePluginWidget {
public:
    TestTab(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
            QStringList required = {"SnapInt", "FlagBool", "TextValue", "Missing"})
        : BasePluginWidget(std::move(features), host, nullptr)
    {
        // Set after the base constructor has run, so the base class can use the list only from
        // later calls such as show() or isAnyRequiredFeatureAvailable().
        m_requiredFeatures = required;
    }

    // The live list, which a refresh empties; the names a refresh saw stay in `refreshes`.
    QStringList changed() const { return m_changedFeatures; }
    using BasePluginWidget::featureManager;

    // What each refresh saw.
    std::vector<QStringList> refreshes;

protected:
    // Runs before the base class empties the list, so the copy must be taken here; a tick leaves
    // changed() empty while the entry in `refreshes` keeps its names.
    void updateInit() override { refreshes.push_back(m_changedFeatures); }
};

// An image-display tab that records the deliveries it gets; the two constructor flags choose
// whether it asks the host for display images, for frames or for both.
class ImageTab : public BasePluginImageDisplayWidget {
public:
    ImageTab(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host, bool images,
             bool frames)
        : BasePluginImageDisplayWidget(std::move(features), host, images, frames, nullptr)
    {
        m_requiredFeatures = QStringList{"SnapInt"};
    }
    void OnNewStreamFrame(const QString&, KYR::Frame&, QReadWriteLock&) override { ++frames; }
    void OnNewDisplayImage(const QString& streamId, const QPixmap&, QReadWriteLock& lock) override
    {
        images.push_back(streamId);
        // The try for a read lock fails while the lock is held for writing, so true means that the
        // image arrived under the host's write lock.
        lockHeld = !lock.tryLockForRead();
    }
    // Accepts every stream, so stream selection cannot be why a delivery is absent.
    bool IsStreamSelected(const QString&) const override { return true; }

    int frames = 0;
    std::vector<QString> images;
    bool lockHeld = false;

protected:
    void updateInit() override {}
};

// Gives each test a fresh simulated camera and a fake host over the same features, so a write on
// the camera reaches the tab under test as a report.
class BasePluginWidgetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is constructed.
        testApplication();
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        host = std::make_unique<FakeHost>(camera->features());
    }

    // ASSERT_EQ returns from this helper only: a refused write marks the test as failed, but the
    // test's remaining lines still run.
    void write(const char* feature, long value) { ASSERT_EQ(camera->feature(feature)->SetValue(value), 0); }
    // Runs one refresh without waiting for the timer. The slot is looked up by its name as text,
    // so renaming it breaks this at run time, not at compile time; the direct connection finishes
    // the refresh before the call returns.
    static void tick(BasePluginWidget& tab) { QMetaObject::invokeMethod(&tab, "updateTimer", Qt::DirectConnection); }

    // Declared before the host, so it is destroyed after it and the host's features outlive the
    // host.
    std::unique_ptr<PluginTestCamera> camera;
    std::unique_ptr<FakeHost> host;
};

} // namespace

TEST_F(BasePluginWidgetTest, ATabThatIsNeverShownNeitherRefreshesNorObserves)
{
    TestTab tab(camera->features(), *host);
    write("SnapInt", 8);
    // Delivers whatever is queued, so a report from a registered observer would be in the list
    // before the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(tab.refreshes.empty());
    EXPECT_TRUE(tab.changed().isEmpty());
    EXPECT_EQ(tab.focusPolicy(), Qt::StrongFocus);
    // The sheet is compared as one whole string, including the run of 44 blanks, so even a change
    // of white space in the widget's code fails here.
    EXPECT_EQ(tab.styleSheet(), QString("QPushButton:disabled, QLineEdit:disabled, QComboBox:disabled, "
                                        "QDoubleSpinBox:disabled,") +
                                    QString(44, ' ') +
                                    "QSpinBox:disabled, QwtSlider:disabled, QGroupBox:disabled, "
                                    "QLabel:disabled { color: gray }");
}

TEST_F(BasePluginWidgetTest, ShowRefreshesAtOnceAndEachTickWithTheNamesReportedSince)
{
    TestTab tab(camera->features(), *host);
    tab.show();
    // At once: every required feature the camera has, in the camera's order.
    ASSERT_EQ(tab.refreshes.size(), 1u);
    // "Missing" is required too but drops out, because the camera has no such feature.
    const QStringList all{"SnapInt", "FlagBool", "TextValue"};
    EXPECT_EQ(tab.refreshes[0], all);

    // A change of a marked feature adds nothing; the first tick sees the
    // marks again and then empties the list.
    write("SnapInt", 12);
    tick(tab);
    ASSERT_EQ(tab.refreshes.size(), 2u);
    EXPECT_EQ(tab.refreshes[1], all);
    EXPECT_TRUE(tab.changed().isEmpty());

    // Two reports of one feature between ticks give one name; features the
    // tab does not need are not observed.
    ASSERT_EQ(camera->feature("FlagBool")->SetValue(true), 0);
    ASSERT_EQ(camera->feature("FlagBool")->SetValue(false), 0);
    ASSERT_EQ(camera->feature("PlainFloat")->SetValue(1.0), 0);
    tick(tab);
    EXPECT_EQ(tab.refreshes.back(), QStringList{"FlagBool"});

    // Every tick refreshes, also without reports.
    tick(tab);
    // One refresh from show() and three from the ticks. The timer adds none, since no event loop
    // runs in this test.
    EXPECT_EQ(tab.refreshes.size(), 4u);
    EXPECT_TRUE(tab.refreshes.back().isEmpty());
}

TEST_F(BasePluginWidgetTest, ReportsFromOtherThreadsArriveQueuedOnTheGuiThread)
{
    TestTab tab(camera->features(), *host);
    tab.show();
    // Empties the marks that show() left for all required features; otherwise "TextValue" would be
    // in the list before the thread writes it.
    tick(tab);

    std::thread writer([&] { camera->feature("TextValue")->SetValue(std::string("from a thread")); });
    // Once the thread is joined its write is complete, so only the delivery to the GUI thread is
    // still outstanding.
    writer.join();
    // Queued to the GUI thread: not there before its events run.
    EXPECT_TRUE(tab.changed().isEmpty());
    // Runs the event loop until the queued report arrives, for at most five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(tab.changed().contains("TextValue"), 5000);
}

TEST_F(BasePluginWidgetTest, TheTimerRefreshesEverySecondWhileShown)
{
    TestTab tab(camera->features(), *host);
    tab.show();
    // show() accounts for the first refresh; the second can come only from the timer, which needs
    // the event loop this wait runs.
    QTRY_VERIFY_WITH_TIMEOUT(tab.refreshes.size() >= 2, 10000);

    tab.hide();
    write("SnapInt", 16);
    QApplication::processEvents();
    // Counted after hiding, because the number of ticks up to then depends on how long the wait
    // above took.
    const size_t refreshes = tab.refreshes.size();
    EXPECT_TRUE(tab.changed().isEmpty());
    // Longer than the 1000 ms period, so a timer still running would have refreshed once more.
    QTest::qWait(1200);
    EXPECT_EQ(tab.refreshes.size(), refreshes);
    EXPECT_TRUE(tab.changed().isEmpty());
}

TEST_F(BasePluginWidgetTest, RequiredFeaturesAndBrokenFeatureLists)
{
    {
        // A tab that requires nothing counts as available.
        TestTab tab(camera->features(), *host, {});
        EXPECT_TRUE(tab.isAnyRequiredFeatureAvailable());
    }
    {
        // One present feature is enough, even when an absent one is named first.
        TestTab tab(camera->features(), *host, {"Missing", "SnapInt"});
        EXPECT_TRUE(tab.isAnyRequiredFeatureAvailable());
    }
    {
        TestTab tab(camera->features(), *host, {"Missing", "Absent"});
        EXPECT_FALSE(tab.isAnyRequiredFeatureAvailable());
    }

    // An empty list warns on every walk.
    {
        TestTab tab({}, *host);
        EXPECT_FALSE(tab.isAnyRequiredFeatureAvailable());
        tab.show();
        tab.hide();
        // The two messages differ only in their punctuation, so they must be matched in full to be
        // told apart.
        EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Could not get features! List was empty."), 1);
        EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Could not get features. List was empty!"), 1);
    }

    // A feature whose name cannot be read is skipped with a warning.
    host->clearLogs();
    // The wrapper stands over a working feature and fails only in GetName. It is added to a copy
    // of the list, so the tab still has the intact "SnapInt" as well.
    auto nameless = std::make_shared<FeatureWrapper>(camera->feature("SnapInt"));
    nameless->fail(FeatureWrapper::Op::GetName, KYR::KYR_ERR_IO);
    auto features = camera->features();
    features.push_back(nameless);
    TestTab tab(features, *host);
    tab.show();
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Failed to register observer! Could not get name of feature!"), 1);
    tab.hide();
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Failed to unregister observer! Could not get name of feature!"),
              1);
}

TEST_F(BasePluginWidgetTest, HelpersForWidgetsOfTheTab)
{
    TestTab tab(camera->features(), *host);

    QWidget widget;
    // Despite its name the helper changes whether the widget is enabled: with "LockSwitch" at 1,
    // "LockedInt" is locked and the widget goes grey.
    tab.updateSubWidgetVisibility(&widget, "LockedInt");
    EXPECT_TRUE(widget.isEnabled());
    write("LockSwitch", 1);
    tab.updateSubWidgetVisibility(&widget, "LockedInt");
    EXPECT_FALSE(widget.isEnabled());
    EXPECT_THROW(tab.updateSubWidgetVisibility(&widget, "Missing"), KYR::NotFoundException);

    QComboBox box;
    // Without a box there is nothing to fill, and the result is false.
    EXPECT_FALSE(tab.updateComboBox("GainMode", nullptr, false));
    ASSERT_EQ(camera->feature("GainMode")->SetValue(std::string("Hi")), 0);
    EXPECT_TRUE(tab.updateComboBox("GainMode", &box, true));
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), "Lo");
    EXPECT_EQ(box.currentText(), "Hi");
    EXPECT_EQ(box.itemData(1, Qt::ToolTipRole).toString(), "Hi");
    EXPECT_TRUE(box.isEnabled());
    // A current entry that is not offered leaves no selection.
    ASSERT_EQ(camera->feature("GainMode")->SetValue(std::string("Factory")), 0);
    tab.updateComboBox("GainMode", &box, false);
    // Qt's index for no selection; the entry chosen before must not stay on show as if it were
    // current.
    EXPECT_EQ(box.currentIndex(), -1);

    // The translator comes without a parent, so the caller owns it and has to delete it.
    std::unique_ptr<QTranslator> translator(tab.GetTranslator("FrameworkTest"));
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->parent(), nullptr);
    EXPECT_TRUE(translator->isEmpty());
}

TEST_F(BasePluginWidgetTest, TabsPointThePluginLogAtTheirHostWhileTheyLive)
{
    FakeHost other(camera->features());
    // The tab constructed last receives the log. When `second` is destroyed at the end of the
    // inner block, the log goes back to this tab's host and not to nobody.
    auto first = std::make_unique<TestTab>(camera->features(), *host);
    {
        TestTab second(camera->features(), other);
        LogW("to the second host");
        NotifyW("text", "title");
    }
    LogE("to the first host");
    first.reset();
    LogE("to nobody");

    EXPECT_EQ(other.countLogs(PlugInHostLogWarning, "to the second host"), 1);
    ASSERT_EQ(other.notifications().size(), 1u);
    EXPECT_EQ(other.notifications()[0].level, 1);
    EXPECT_EQ(other.notifications()[0].title, "title");
    EXPECT_EQ(other.notifications()[0].text, "text");
    EXPECT_EQ(host->countLogs(PlugInHostLogError, "to the first host"), 1);
    // With the last tab gone the record is dropped, so neither host may have it.
    EXPECT_EQ(host->countLogsContaining("to nobody") + other.countLogsContaining("to nobody"), 0);
}

TEST_F(BasePluginWidgetTest, ImageTabsHoldTheirCallbacksWhileShown)
{
    ImageTab tab(camera->features(), *host, true, true);
    EXPECT_FALSE(host->isRegistered(CustomEventNewDisplayImage, &tab));
    tab.show();
    EXPECT_TRUE(host->isRegistered(CustomEventNewDisplayImage, &tab));
    EXPECT_TRUE(host->isRegistered(CustomEventNewFrame, &tab));

    QPixmap image(4, 4);
    // No events are processed before the checks, so the delivery is a direct call into the tab.
    host->deliverDisplayImage("Stream0", image);
    ASSERT_EQ(tab.images.size(), 1u);
    EXPECT_EQ(tab.images[0], "Stream0");
    EXPECT_TRUE(tab.lockHeld);

    tab.hide();
    EXPECT_FALSE(host->isRegistered(CustomEventNewDisplayImage, &tab));
    EXPECT_FALSE(host->isRegistered(CustomEventNewFrame, &tab));
    // After hiding, the same delivery must not reach the tab, so the count stays at one.
    host->deliverDisplayImage("Stream0", image);
    EXPECT_EQ(tab.images.size(), 1u);

    // A registration the host refuses is logged; the tab goes on.
    host->RegisterDisplayImageCallback(&tab, true);
    tab.show();
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning,
                              "Failed to register display image callback! StremaingInterface already registered!"),
              1);
    // The refusal concerns display images only; the frame callback is still registered by the same
    // show().
    EXPECT_TRUE(host->isRegistered(CustomEventNewFrame, &tab));
}

TEST_F(BasePluginWidgetTest, ImageTabsOnAnOldHostRegisterNothing)
{
    host->setVersion(1);
    ImageTab tab(camera->features(), *host, true, true);
    tab.show();
    tab.hide();
    tab.show();
    // Two shows, yet a single warning: the mismatch is not reported again each time the tab
    // appears.
    EXPECT_EQ(host->countLogs(PlugInHostLogWarning, "Host-Interface version mismatched, cannot register frame callbacks!."),
              1);
    EXPECT_FALSE(host->isRegistered(CustomEventNewDisplayImage, &tab));
    EXPECT_FALSE(host->isRegistered(CustomEventNewFrame, &tab));
}
