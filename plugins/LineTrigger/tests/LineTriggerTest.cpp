// The "Line Trigger" tab through its entry object, on the simulated
// acquisition-control test camera and a fake host.
#include "AcquisitionTestCamera.h"
#include "FakeHost.h"
#include "LineTriggerPlugin.h"
#include "TestApplication.h"

#include <QJsonObject>
#include <QPluginLoader>
#include <QStandardItemModel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Writes = std::vector<std::string>;

// Each test arranges the camera first, then calls load() and, if it needs the tab on screen,
// show(). After that it works the widgets directly, or changes the camera and reports the change
// through refresh(). Results are read from the camera's recorded writes, from the widgets and from
// what the fake host collected.
class LineTriggerTest : public testing::Test {
protected:
    // Qt needs its application object before the first widget is built, and load() builds widgets.
    void SetUp() override { testApplication(); }

    // Gives the tab the plugin has just built, or nullptr when the plugin refuses to load or has
    // no widget. The names in `without` are left out of the features the host offers, which is how
    // a camera lacking a feature is played. The host is replaced on every call but kept after a
    // refusal, so its logs can still be read.
    LineTriggerWidget* load(const std::set<std::string>& without = {})
    {
        host = std::make_unique<FakeHost>(camera.features(without));
        if (!plugin.Load(*host) || plugin.widgets().isEmpty()) {
            return nullptr;
        }
        return plugin.widgets().last();
    }
    // Shows the tab and lets its first timer tick pass.
    void show()
    {
        // Without a shown tab widget, isVisible() would be false for every child, whatever the tab
        // decided.
        host->TabWidget("")->show();
        // The tick is run by hand, so no test has to wait for a real timer.
        plugin.widgets().last()->updateTimer();
    }
    // Reports all the names first and then runs one tick, so several changes are seen together. A
    // test that leaves this call out checks that the tab picks up a value by itself.
    static void refresh(LineTriggerWidget* tab, const QStringList& changed)
    {
        for (const QString& name : changed) {
            tab->OnFeatureChanged(name);
        }
        tab->updateTimer();
    }
    static QStringList items(const QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }
    // `text` has to be one of the box's entries: findText() gives -1 for an unknown one, and the
    // model has no item there to ask.
    static bool itemEnabled(QComboBox* box, const QString& text)
    {
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        return model->item(box->findText(text))->isEnabled();
    }
    // Used before load(), so that the tab finds the camera already in this trigger state when it
    // opens.
    void lineStart(const char* mode, const char* source)
    {
        camera.setUnder("TriggerSelector", "LineStart", "TriggerMode", mode);
        camera.set("TriggerSource", source);
    }

    // The order of these three matters: members are destroyed in reverse, so the plugin and its
    // widgets go first, while the host and camera they refer to still exist.
    AcquisitionTestCamera camera;
    std::unique_ptr<FakeHost> host;
    LineTriggerPlugin plugin;
};

// Unlike the other tests, this one goes through the built plugin file named by the environment
// variable. The metadata can be read without loading the library; instance() is what loads it, so
// a missing dependency shows up there, with the loader's error text.
TEST_F(LineTriggerTest, PluginFileAnswersAsQtPlugin)
{
    QPluginLoader loader(QString::fromLocal8Bit(std::getenv("ACQ_PLUGIN_FILE")));
    EXPECT_EQ(loader.metaData().value("IID").toString(), "com.ozl.Plugin.LineTriggerPlugin/1.0");
    EXPECT_EQ(loader.metaData().value("className").toString(), "LineTriggerPlugin");
    ASSERT_NE(loader.instance(), nullptr) << loader.errorString().toStdString();
    EXPECT_NE(qobject_cast<ViewerExtensionInterface*>(loader.instance()), nullptr);
}

// Two different refusals: the first serial number is turned away without a log line, while the
// second gets as far as building the widget, which throws for want of "LineFormat" and is logged
// once.
TEST_F(LineTriggerTest, LoadGate)
{
    camera.set("DeviceSerialNumber", "42000-1");
    EXPECT_EQ(load(), nullptr);
    EXPECT_TRUE(host->logs().empty());

    camera.set("DeviceSerialNumber", "40123-9");
    // Set before the failing load, so that the check below can tell that the selector was put
    // back.
    camera.set("LineSelector", "Line4");
    EXPECT_EQ(load({"LineFormat"}), nullptr);
    EXPECT_TRUE(plugin.widgets().isEmpty());
    EXPECT_EQ(host->countLogsContaining("Error in initializing the \"Line Trigger\" plugin widget"), 1);
    EXPECT_EQ(camera.text("LineSelector"), "Line4");

    // The same plugin object loads normally after a failed attempt.
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(host->groupTab("Acquisition Control")->tabText(0), "Line Trigger");
}

TEST_F(LineTriggerTest, BuildingTheTabLeavesTheCameraAsItWas)
{
    camera.set("LineSelector", "Line2");
    camera.set("TriggerSelector", "FrameActive");
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(camera.text("LineSelector"), "Line2");
    EXPECT_EQ(camera.text("TriggerSelector"), "FrameActive");
    EXPECT_TRUE(camera.writesOf("TriggerMode").empty());
    EXPECT_TRUE(camera.writesOf("TriggerSource").empty());
    // The tab has to look under LineStart to read the trigger state, so one move there and one
    // back are expected. The camera.set() above does not appear in the list: only the plugin's own
    // writes are recorded.
    EXPECT_EQ(camera.writesOf("TriggerSelector"),
              Writes({"TriggerSelector=LineStart", "TriggerSelector=FrameActive"}));

    EXPECT_TRUE(tab->rb_triggerModeinternal->isChecked());
    EXPECT_TRUE(tab->internalModeContainer->isEnabled());
    EXPECT_FALSE(tab->externalModeEncoderContainer->isEnabled());
    // Encoder 0 is the source the encoder mode writes, so it is not offered as an input line.
    EXPECT_FALSE(items(tab->cb_lineInputSignal).contains("Encoder 0"));
    EXPECT_EQ(tab->cb_lineInputSignal->count(), 12);
    EXPECT_EQ(items(tab->cb_encoderAverage), QStringList({"4 pulses", "8 pulses", "No averaging"}));
    EXPECT_EQ(tab->cb_encoderSourceA->currentText(), "Line 1");
    EXPECT_EQ(tab->cb_encoderSourceB->currentText(), "Line 2");
    EXPECT_FALSE(itemEnabled(tab->cb_encoderSourceA, "Line 2"));
    EXPECT_FALSE(itemEnabled(tab->cb_encoderSourceB, "Line 1"));
    EXPECT_TRUE(itemEnabled(tab->cb_encoderSourceA, "Off"));
}

TEST_F(LineTriggerTest, OpeningShowsTheCamerasInputLineWithoutChangingIt)
{
    lineStart("On", "Line3");
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // Drops what building the tab wrote, so the checks below concern only the opening.
    camera.clearWrites();
    show();
    EXPECT_TRUE(tab->rb_triggerModeInputSignal->isChecked());
    EXPECT_TRUE(tab->externalModeInputContainer->isEnabled());
    EXPECT_FALSE(tab->internalModeContainer->isEnabled());
    EXPECT_EQ(tab->cb_lineInputSignal->currentText(), "Line 3");
    EXPECT_TRUE(camera.writesOf("TriggerSource").empty());
    EXPECT_EQ(camera.text("TriggerSource"), "Line3");

    // The encoder mode on the camera is shown the same way.
    camera.set("TriggerSource", "Encoder0");
    // The mode is still On; the source alone decides between the input and the encoder button, and
    // Encoder0 means the encoder.
    refresh(tab, {"TriggerSource"});
    EXPECT_TRUE(tab->rb_triggerModeEncoderSignal->isChecked());
    EXPECT_TRUE(tab->externalModeEncoderContainer->isEnabled());
    EXPECT_TRUE(camera.writesOf("TriggerMode").empty());

    // Another selector on the camera: the mode shown stays.
    camera.set("TriggerSelector", "FrameStart");
    // TriggerMode now belongs to FrameStart and says nothing about how lines start, so it must not
    // change the button.
    refresh(tab, {"TriggerMode"});
    EXPECT_TRUE(tab->rb_triggerModeEncoderSignal->isChecked());
}

// The lists are compared whole, so the order of writes counts: the encoder mode sets its source
// before switching the trigger on, the input mode switches it on first.
TEST_F(LineTriggerTest, ModeButtonsWriteTheirMode)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    struct Case {
        QRadioButton* button;
        Writes writes;
        QWidget* container;
    };
    // The internal mode stands last because the tab opens with its button checked; by then another
    // mode is active and the click is a real change.
    const std::vector<Case> cases = {
        {tab->rb_triggerModeEncoderSignal,
         {"TriggerSelector=LineStart", "TriggerSource=Encoder0", "TriggerMode=On"},
         tab->externalModeEncoderContainer},
        {tab->rb_triggerModeInputSignal,
         {"TriggerSelector=LineStart", "TriggerMode=On", "TriggerSource=Line1"},
         tab->externalModeInputContainer},
        {tab->rb_triggerModeinternal, {"TriggerSelector=LineStart", "TriggerMode=Off"}, tab->internalModeContainer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        camera.clearWrites();
        c.button->click();
        EXPECT_EQ(camera.writes(), c.writes);
        for (QWidget* container : {static_cast<QWidget*>(tab->internalModeContainer),
                                   static_cast<QWidget*>(tab->externalModeEncoderContainer),
                                   static_cast<QWidget*>(tab->externalModeInputContainer)}) {
            // Exactly the container of the clicked mode may be enabled.
            EXPECT_EQ(container->isEnabled(), container == c.container);
        }
    }
}

TEST_F(LineTriggerTest, Line3StaysFreeWhileTheRoleIsChosenAutomatically)
{
    lineStart("On", "Line2");
    camera.set("MasterSlaveMode", "AutoSelect (Master)");
    camera.set("TriggerDivider", 4.0);
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_EQ(tab->cb_lineInputSignal->currentText(), "Line 2");
    camera.clearWrites();
    tab->cb_lineInputSignal->setCurrentText("Line 3");
    // The writes are searched, not just the final value, because a write of Line3 that was then
    // undone would also end at Line2.
    for (const auto& write : camera.writes()) {
        EXPECT_NE(write, "TriggerSource=Line3");
    }
    EXPECT_EQ(camera.text("TriggerSource"), "Line2");
    EXPECT_EQ(tab->cb_lineInputSignal->currentText(), "Line 2");
    ASSERT_EQ(host->notifications().size(), 1u);
    EXPECT_EQ(host->notifications()[0].level, 1);
    EXPECT_EQ(host->notifications()[0].title, "IO-Pin-3 is already used by Master/Slave configuration");
    EXPECT_EQ(host->notifications()[0].text,
              "Please use other line inputs as the selected IO-Pin-3 is used for setting Camera role to \"Master\" by "
              "Autoselect. \n Alternatively, change Master-Slave mode from Autoselect to other option.");
    const Writes writes = camera.writes();
    // Guards the iterator arithmetic below, which needs two entries.
    ASSERT_GE(writes.size(), 2u);
    // A refused line does not end the handler: the activation and the divider, 4 from the start of
    // the test, are still written last.
    EXPECT_EQ(Writes(writes.end() - 2, writes.end()), Writes({"TriggerActivation=RisingEdge", "TriggerDivider=4"}));

    // Any other role: line 3 is written.
    camera.set("MasterSlaveMode", "Master");
    camera.clearWrites();
    tab->cb_lineInputSignal->setCurrentText("Line 3");
    EXPECT_EQ(camera.writes(), Writes({"TriggerSelector=LineStart", "TriggerMode=On", "TriggerSource=Line3",
                                       "TriggerActivation=RisingEdge", "TriggerDivider=4"}));
}

TEST_F(LineTriggerTest, SlaveCameraSeesOnlyTheNotice)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    // The groups' isVisible() checks need the tab on screen.
    show();
    camera.set("MasterSlaveMode", "Slave");
    refresh(tab, {"MasterSlaveMode"});
    EXPECT_TRUE(tab->gb_LTUnavailable->isVisible());
    EXPECT_FALSE(tab->gb_internalTrigger->isVisible());
    EXPECT_FALSE(tab->gb_externalEncoderSignal->isVisible());
    EXPECT_FALSE(tab->gb_externalInputSignal->isVisible());
    camera.set("MasterSlaveMode", "AutoSelect (Master)");
    refresh(tab, {"MasterSlaveMode"});
    EXPECT_FALSE(tab->gb_LTUnavailable->isVisible());
    EXPECT_TRUE(tab->gb_internalTrigger->isVisible());
    EXPECT_TRUE(tab->gb_externalInputSignal->isVisible());
}

TEST_F(LineTriggerTest, InvertingMovesTheLineSelectorToTheInputLine)
{
    lineStart("On", "Line4");
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // The selector stands on a line other than the trigger's input, so inverting without moving it
    // would hit Line1.
    camera.set("LineSelector", "Line1");
    EXPECT_TRUE(tab->ck_invertInputSignal->isEnabled());
    EXPECT_FALSE(tab->ck_invertInputSignal->isChecked());
    camera.clearWrites();
    tab->ck_invertInputSignal->click();
    EXPECT_EQ(camera.writes(), Writes({"LineSelector=Line4", "LineMode=Input", "LineInverter=1"}));
    EXPECT_EQ(camera.numberUnder("LineSelector", "Line4", "LineInverter"), 1);
    EXPECT_EQ(camera.numberUnder("LineSelector", "Line1", "LineInverter"), 0);

    // The inverter cache follows the camera's line.
    camera.setUnder("LineSelector", "Line4", "LineInverter", 0.0);
    camera.clearWrites();
    refresh(tab, {"LineInverter"});
    EXPECT_FALSE(tab->ck_invertInputSignal->isChecked());
}

TEST_F(LineTriggerTest, EncoderSourcesStayApart)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    tab->rb_triggerModeEncoderSignal->click();

    // Collects the message boxes the tab raises, so they can be counted and do not hold up the
    // test.
    ModalCatcher boxes;
    camera.clearWrites();
    tab->cb_encoderSourceA->setCurrentText("Line 2");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].title, "QLV Failed to set data");
    EXPECT_TRUE(camera.writesOf("EncoderSourceA").empty());
    EXPECT_EQ(camera.text("EncoderSourceA"), "Line1");

    // "Off" may stand in both.
    tab->cb_encoderSourceB->setCurrentText("Off");
    tab->cb_encoderSourceA->setCurrentText("Off");
    EXPECT_EQ(camera.text("EncoderSourceA"), "Off");
    EXPECT_EQ(camera.text("EncoderSourceB"), "Off");
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(itemEnabled(tab->cb_encoderSourceA, "Line 2"));

    // A source the camera does not take: the box shows the camera's again.
    camera.wrapper("EncoderSourceA").fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_NO_ACCESS);
    tab->cb_encoderSourceA->setCurrentText("Line 3");
    EXPECT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(tab->cb_encoderSourceA->currentText(), "Off");
    EXPECT_EQ(camera.text("EncoderSourceA"), "Off");
}

TEST_F(LineTriggerTest, PictureFollowsTheLineFormats)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    tab->rb_triggerModeEncoderSignal->click();
    struct Case {
        const char* a;
        const char* b;
        bool shown;
    };
    // Lines 1 and 2 are RS422, 3 and 4 single ended; "Off" has no formats.
    for (const Case& c : {Case{"Off", "Line 3", true}, Case{"Line 4", "Line 3", true}, Case{"Line 1", "Line 2", true},
                          Case{"Line 1", "Line 3", false}, Case{"Line 1", "Off", true}, Case{"Off", "Off", false}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Both go to "Off" first, so no line is still held by the other source and no case depends
        // on the one before.
        tab->cb_encoderSourceA->setCurrentText("Off");
        tab->cb_encoderSourceB->setCurrentText("Off");
        tab->cb_encoderSourceA->setCurrentText(c.a);
        tab->cb_encoderSourceB->setCurrentText(c.b);
        // isHidden() tells whether the picture itself was hidden, whatever its parents' state.
        EXPECT_EQ(!tab->l_svgView->isHidden(), c.shown);
    }
    // One source set to "no connect": only the timing would be named, so none.
    tab->cb_encoderSourceA->setCurrentText("Line 3");
    tab->cb_lineFormatA->setCurrentText("No Connect");
    EXPECT_TRUE(tab->l_svgView->isHidden());

    // Outside the encoder mode the picture goes at the next evaluation.
    tab->cb_lineFormatA->setCurrentText("Single Ended");
    EXPECT_FALSE(tab->l_svgView->isHidden());
    ASSERT_FALSE(tab->l_svgView->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(tab->l_svgView->pixmap(Qt::ReturnByValue).width(), 650);
    tab->rb_triggerModeinternal->click();
    tab->updateExternalEncoderimage();
    EXPECT_TRUE(tab->l_svgView->isHidden());
}

TEST_F(LineTriggerTest, LineFormatOfSourceBMovesTheLineSelector)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    tab->rb_triggerModeEncoderSignal->click();
    camera.set("LineSelector", "Line1");
    camera.clearWrites();
    tab->cb_lineFormatB->setCurrentText("TTL");
    EXPECT_EQ(camera.writes(), Writes({"LineSelector=Line2", "LineFormat=TTL"}));
    EXPECT_EQ(camera.textUnder("LineSelector", "Line1", "LineFormat"), "RS422");

    // A format change reported for a line no source shows only updates the cache.
    camera.setUnder("LineSelector", "Line4", "LineFormat", "TTL");
    refresh(tab, {"LineFormat"});
    EXPECT_EQ(tab->cb_lineFormatA->currentText(), "RS422");
    tab->cb_encoderSourceA->setCurrentText("Line 4");
    EXPECT_EQ(tab->cb_lineFormatA->currentText(), "TTL");
}

TEST_F(LineTriggerTest, LineRateEditRefreshesTheExposureTime)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_DOUBLE_EQ(tab->sb_ExposureTime->value(), 50);
    EXPECT_FALSE(tab->sb_ExposureTime->isEnabled());
    camera.set("ExposureTime", 77.0);
    // The new exposure time was not reported through refresh(), so 77 can only appear if the line
    // rate edit makes the tab read it again.
    tab->sb_LineRate->setValue(12000);
    EXPECT_DOUBLE_EQ(tab->sb_ExposureTime->value(), 77);
}

TEST_F(LineTriggerTest, EncoderAverageChoiceAndDisplay)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    EXPECT_EQ(tab->cb_encoderAverage->currentText(), "No averaging");
    camera.clearWrites();
    tab->cb_encoderAverage->setCurrentText("8 pulses");
    EXPECT_EQ(camera.writes(), Writes({"EncoderAverage=Average8"}));
    camera.set("EncoderAverage", "Average4");
    camera.clearWrites();
    // Showing the camera's value changes the box from code, which must not be sent back as if the
    // user had chosen it.
    refresh(tab, {"EncoderAverage"});
    EXPECT_EQ(tab->cb_encoderAverage->currentText(), "4 pulses");
    EXPECT_TRUE(camera.writes().empty());
}

TEST_F(LineTriggerTest, FailedModeWriteIsLoggedAndKeepsTheContainers)
{
    LineTriggerWidget* tab = load();
    ASSERT_NE(tab, nullptr);
    show();
    // It is reading TriggerMode that fails here, which is enough to abandon the mode change; the
    // containers switch only once it has succeeded.
    camera.wrapper("TriggerMode").fail(FeatureWrapper::Op::GetValue, KYR::KYR_ERR_IO);
    tab->rb_triggerModeEncoderSignal->click();
    EXPECT_EQ(host->countLogsContaining("Error in enabling external encoder trigger mode"), 1);
    EXPECT_TRUE(tab->internalModeContainer->isEnabled());
    EXPECT_FALSE(tab->externalModeEncoderContainer->isEnabled());
}

} // namespace
