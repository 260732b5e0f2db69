// QLV2's fourteen plug-ins loaded by the plug-in host for a simulated camera
// of the Tiravel and Ombrisk families: every tab lands in its group, and in
// each tab a representative control shows the camera's value when the tab
// is shown and writes the camera's feature when it is changed.
#include "PluginHostTestSupport.h"

#include "pluginhost/PluginHost.h"
#include "ViewerExtensionInterface.h"

#include "device/CameraQt.h"
#include "device/FeatureManagerQt.h"

#include "kyr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdlib>
#include <functional>

using namespace hosttest;

namespace {

// The configuration named by QLV2_SIM_CONFIG must hold a camera with this serial number, or open()
// throws.
constexpr const char* kSerial = "41234-1"; // Tiravel (40000..41999) and Ombrisk ("41")

// The SDK over the simulated producer, configured by the configuration the
// run script uses: one camera of that serial number.
class SimulatedCamera {
public:
    // The environment has to be complete before kyrInit, so both variables are set first.
    SimulatedCamera()
    {
        // Files that are looked up or written under HOME land in a temporary folder that goes away
        // with this object, not in the user's own.
        qputenv("HOME", home.path().toLocal8Bit());
        const QByteArray config = qgetenv("QLV2_SIM_CONFIG");
        if (config.isEmpty()) {
            throw std::runtime_error("QLV2_SIM_CONFIG is not set");
        }
        setenv("KYRSIM_CONFIG", config.constData(), 1);
        if (KYR::kyrInit(KYR::KYR_LOG_WARNING, nullptr, nullptr) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("kyrInit failed");
        }
        // Kept as a member because open() later reads the device descriptions from it.
        discovery = std::make_unique<KYR::kyrDiscoveryInfo>();
        if (KYR::kyrDiscoverDevices(discovery.get(), 500, nullptr, nullptr, false) != KYR::KYR_SUCCESS) {
            throw std::runtime_error("kyrDiscoverDevices failed");
        }
    }
    // The fixture declares this object before its window, so the SDK closes after the window and
    // the camera it owns are gone.
    ~SimulatedCamera() { KYR::kyrClose(); }

    // Searches the discovered devices for kSerial and returns the opened camera to the caller, who
    // owns it.
    std::unique_ptr<CameraQt> open(const std::shared_ptr<ConfigData>& settings) const
    {
        for (uint32_t i = 0; i < discovery->deviceCount; ++i) {
            // Converting to std::string compares the characters; comparing the raw values would
            // compare addresses.
            if (std::string(discovery->devices[i].serialNumber) == kSerial) {
                auto camera = std::make_unique<CameraQt>(discovery->devices[i], settings, nullptr);
                camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
                return camera;
            }
        }
        throw std::runtime_error("the simulated camera was not discovered");
    }

    QTemporaryDir home;
    std::unique_ptr<KYR::kyrDiscoveryInfo> discovery;
};

// Closes the message box a control's handler opens once it is up.
void acceptNextMessageBox()
{
    // A zero timer fires when events are next processed. The message box runs its own event loop
    // inside click(), so the timer fires there and closes the box, letting click() return. It must
    // therefore be set before the click. With no modal widget open, it does nothing.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
    });
}

// Each case gets its own SDK session, window and opened camera, so feature values written by one
// case do not rest on objects of another.
class SimulatedCameraPlugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.application.pluginsDir = QString::fromLocal8Bit(qgetenv("QLV2_PLUGIN_DIR"));
        ASSERT_FALSE(window.application.pluginsDir.isEmpty());
        auto owned = sim.open(window.config);
        // The device manager takes ownership in addDevice, so the fixture keeps a bare pointer for
        // reading and writing features. It is valid as long as device 1 stays in window.devices.
        camera = owned.get();
        // The id 1 given here is the one that the calls to window.hosts use below.
        window.devices.addDevice(1, std::move(owned));
    }

    std::shared_ptr<KYR::Feature> feature(const char* name) const
    {
        // A linear search by name. Features whose name cannot be read are passed over, and an
        // unknown name throws, so callers need no null check.
        for (const auto& f : camera->getFeatureManager()->getFeatures()) {
            std::string n;
            if (f->GetName(n) == KYR::KYR_SUCCESS && n == name) {
                return f;
            }
        }
        throw std::runtime_error(std::string("the camera has no feature ") + name);
    }
    // The feature's value as text: entry names and strings as they are,
    // numbers in the shortest form ("16", "2.5").
    std::string value(const char* name) const
    {
        auto f = feature(name);
        KYR::kyrFeatureType type{};
        // The data type decides which GetValue overload is called, since the overload follows from
        // the type of the variable passed.
        f->GetDataType(type);
        std::string text;
        if (type == KYR::KYR_BOOLEAN_TYPE) {
            bool v = false;
            f->GetValue(v);
            // The same "1" and "0" that set() accepts, so values can be compared as text.
            return v ? "1" : "0";
        }
        if (type == KYR::KYR_INT_TYPE) {
            long v = 0;
            f->GetValue(v);
            return std::to_string(v);
        }
        if (type == KYR::KYR_FLOAT_TYPE) {
            double v = 0;
            f->GetValue(v);
            // QString::number gives up to six significant digits without trailing zeros: 250.0
            // becomes "250", which is what the cases expect.
            return QString::number(v).toStdString();
        }
        // What is neither boolean, integer nor float is read as text, such as the entry name
        // "Line3" of an enumeration.
        f->GetValue(text);
        return text;
    }
    // The counterpart of value(): turns the text into the feature's own type, so "120" is written
    // to the float ExposureTime as 120.0. A failed write throws with name and value, so a wrong
    // preset shows up here and not later as a wrong control.
    void set(const char* name, const std::string& text)
    {
        auto f = feature(name);
        KYR::kyrFeatureType type{};
        f->GetDataType(type);
        KYR::kyrErr err;
        if (type == KYR::KYR_BOOLEAN_TYPE) {
            // Any text other than "1" writes false.
            err = f->SetValue(text == "1");
        } else if (type == KYR::KYR_INT_TYPE) {
            err = f->SetValue(std::stol(text));
        } else if (type == KYR::KYR_FLOAT_TYPE) {
            err = f->SetValue(std::stod(text));
        } else {
            err = f->SetValue(text);
        }
        if (err != KYR::KYR_SUCCESS) {
            throw std::runtime_error("writing " + std::string(name) + "=" + text + " failed: " + std::to_string(err));
        }
    }

    // The plug-in tab `title` in group `group`, made current and shown.
    QWidget* showTab(const QString& groupName, const QString& title)
    {
        // Null until the plug-ins of device 1 have made their tabs. The widget has two levels: its
        // pages are the groups, and a group's pages are the plug-in tabs.
        QTabWidget* groups = window.hosts.existingDeviceTabWidget(1);
        if (groups == nullptr) {
            return nullptr;
        }
        // A widget is visible only if its parents are, so the dock contents must be shown before a
        // tab can be.
        window.dockContents.show();
        for (int i = 0; i < groups->count(); ++i) {
            auto* group = qobject_cast<QTabWidget*>(groups->widget(i));
            if (groups->tabText(i) != groupName || group == nullptr) {
                continue;
            }
            for (int k = 0; k < group->count(); ++k) {
                if (group->tabText(k) == title) {
                    // Both levels have to be switched: the group in the outer widget, then the tab
                    // inside it. Processing events afterwards lets the tab react to being shown
                    // before the caller reads its controls.
                    groups->setCurrentWidget(group);
                    group->setCurrentIndex(k);
                    QCoreApplication::processEvents();
                    return group->widget(k);
                }
            }
        }
        // Null when no group and tab match; the cases assert on it.
        return nullptr;
    }

    // Order matters: the window, and with it the camera, is destroyed before the SDK session in
    // sim.
    SimulatedCamera sim;
    TestWindow window;
    CameraQt* camera = nullptr;
};

// A control of the tab, with the keyboard focus: the controls write only
// what the user changes, never what is set while the focus is elsewhere.
template <typename Control>
Control* control(QWidget* tab, const char* name)
{
    // Searches all levels below the tab by object name and type. A control of another type under
    // that name counts as missing and throws, so callers can use the result directly.
    auto* c = tab->findChild<Control*>(name);
    if (c == nullptr) {
        throw std::runtime_error(std::string("the tab has no control ") + name);
    }
    return c;
}

template <typename Control>
Control* focused(Control* c)
{
    // A widget gets the keyboard focus only in the active window, so the window is activated
    // first. Processing events delivers the focus change before the caller sets a value; without
    // it the control could treat the change as not made by the user.
    QApplication::setActiveWindow(c->window());
    c->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    return c;
}

TEST_F(SimulatedCameraPlugins, EveryTabIsMadeAndItsControlReadsAndWritesTheCamera)
{
    // One row per plug-in tab. The loop below runs a row as: presets, load, show, compare, change,
    // select, read back.
    struct Case {
        QString group;
        QString title;
        // Camera values written before the plug-ins load, in order.
        std::vector<std::pair<const char*, std::string>> preset;
        // What the control shows once its tab is shown.
        std::function<QString(QWidget*)> shown;
        QString expectShown;
        // Changes the control; then `feature` must read `expectWritten`
        // (after the writes in `select`, when given).
        std::function<void(QWidget*)> change;
        // Needed for features that depend on a selector. The tab may leave the selector elsewhere,
        // so it is set again before `feature` is read.
        std::vector<std::pair<const char*, std::string>> select;
        const char* feature;
        std::string expectWritten;
    };
    // The helpers below return functions with the control's name bound, which fit `shown` and
    // `change`. The controls do not exist yet when the table is built, so the lookup has to wait
    // until the tab is passed in. The name is kept as a pointer, which is fine for string
    // literals.
    auto spin = [](const char* name) {
        return [name](QWidget* tab) { return QString::number(control<QSpinBox>(tab, name)->value()); };
    };
    // The setters go through focused(), since the controls ignore changes made without the focus.
    // The readers do not need it.
    auto setSpin = [](const char* name, int v) {
        return [name, v](QWidget* tab) { focused(control<QSpinBox>(tab, name))->setValue(v); };
    };
    auto dspin = [](const char* name) {
        // Formats as value() does, so 120.0 reads "120" whatever number of decimals the box
        // displays.
        return [name](QWidget* tab) { return QString::number(control<QDoubleSpinBox>(tab, name)->value()); };
    };
    auto setDspin = [](const char* name, double v) {
        return [name, v](QWidget* tab) { focused(control<QDoubleSpinBox>(tab, name))->setValue(v); };
    };
    auto combo = [](const char* name) {
        return [name](QWidget* tab) { return control<QComboBox>(tab, name)->currentText(); };
    };
    auto setCombo = [](const char* name, const char* text) {
        return [name, text](QWidget* tab) {
            QComboBox* box = focused(control<QComboBox>(tab, name));
            // findText gives -1 for a missing entry, and setting that index would clear the box. A
            // failed assertion leaves this function alone; the loop then goes on to compare the
            // camera's value.
            ASSERT_GE(box->findText(text), 0) << text;
            box->setCurrentIndex(box->findText(text));
        };
    };
    auto check = [](const char* name) {
        return [name](QWidget* tab) { return QString(control<QCheckBox>(tab, name)->isChecked() ? "1" : "0"); };
    };
    auto setCheck = [](const char* name, bool on) {
        return [name, on](QWidget* tab) { focused(control<QCheckBox>(tab, name))->setChecked(on); };
    };
    // The Sensitivity tab's factor box of its first channel ("Red"): its
    // index is the sensitivity step.
    auto firstFactorBox = [](QWidget* tab) {
        auto* table = control<QTableWidget>(tab, "tb_sensorSensitivity");
        // Row 1, column 0. The cast gives null if the cell holds no combo box, which is turned
        // into a readable error.
        auto* box = qobject_cast<QComboBox*>(table->cellWidget(1, 0));
        if (box == nullptr) {
            throw std::runtime_error("no sensitivity box");
        }
        return box;
    };

    // Fourteen rows, one for each plug-in; the count is compared with the loaded plug-ins below.
    // Rows that use firstFactorBox capture it by reference, which works because the table is used
    // up within this function.
    const std::vector<Case> cases{
        {"Acquisition Control", "Image Format", {{"TimeDelayIntegration", "2"}}, spin("sb_VerticalBinningNumPixels"),
         "2", setSpin("sb_VerticalBinningNumPixels", 3), {}, "TimeDelayIntegration", "3"},
        {"Acquisition Control", "Exposure", {{"ExposureTime", "120"}}, dspin("dsb_exposureTime"), "120",
         setDspin("dsb_exposureTime", 250), {}, "ExposureTime", "250"},
        {"Acquisition Control", "Scan Environment", {{"ScanDirectionSource", "Line3"}},
         combo("cb_scanDirectionSource"), "Line3", setCombo("cb_scanDirectionSource", "Encoder0"), {},
         "ScanDirectionSource", "Encoder0"},
        {"Acquisition Control", "Frame Trigger", {{"AcquisitionBurstFrameCount", "3"}}, spin("sb_burstFrameCount"),
         "3", setSpin("sb_burstFrameCount", 5), {}, "AcquisitionBurstFrameCount", "5"},
        {"Acquisition Control", "Line Trigger", {{"TriggerDivider", "2"}}, spin("sb_triggerDivider"), "2",
         setSpin("sb_triggerDivider", 4), {}, "TriggerDivider", "4"},
        {"Camera Image Calibration", "Sensitivity",
         {{"SensorSensitivityChannelSelector", "Red"}, {"SensorSensitivity", "2"}},
         [&](QWidget* tab) { return QString::number(firstFactorBox(tab)->currentIndex()); }, "2",
         [&](QWidget* tab) { focused(firstFactorBox(tab))->setCurrentIndex(5); },
         {{"SensorSensitivityChannelSelector", "Red"}}, "SensorSensitivity", "5"},
        {"Camera Image Calibration", "Gain", {{"GainAutoAverageSamples", "16"}}, spin("sb_gainAverageSamples"), "16",
         setSpin("sb_gainAverageSamples", 32), {}, "GainAutoAverageSamples", "32"},
        {"Pixel processing", "Intensity", {{"BrightnessContrastEnable", "1"}},
         check("chb_enableBrightnessContrast"), "1", setCheck("chb_enableBrightnessContrast", false), {},
         "BrightnessContrastEnable", "0"},
        // The tab reads its coefficients grey last and shows the switch of
        // the transformation the selector is left on.
        {"Pixel processing", "Color",
         {{"ColorTransformationSelector", "ColortoGrey"}, {"ColorTransformationEnable", "1"}},
         check("chb_colorToGrayEnable"), "1", setCheck("chb_colorToGrayEnable", false),
         {{"ColorTransformationSelector", "ColortoGrey"}}, "ColorTransformationEnable", "0"},
        {"Special Functions", "Master/Slave", {{"MasterSlaveMode", "Slave"}, {"MasterSlaveDelayLines", "100"}},
         spin("sb_frameTriggerLines"), "100", setSpin("sb_frameTriggerLines", 200), {}, "MasterSlaveDelayLines",
         "200"},
        // A flash that is on opens the advanced panel.
        {"Special Functions", "Flash controller", {{"LedFlashEnable", "1"}, {"LedFlashSequenceTime", "250"}}, dspin("sb_seqTimeAdv"), "250",
         setDspin("sb_seqTimeAdv", 300), {}, "LedFlashSequenceTime", "300"},
        {"Special Functions", "Test Pattern Generator", {{"TestPattern", "GreyHorizontalRamp"}},
         combo("cb_testPattern"), "GreyHorizontalRamp", setCombo("cb_testPattern", "Off"), {}, "TestPattern", "Off"},
        {"Special Functions", "Infoblock", {{"InfoBlockMode", "Firstline"}}, combo("cb_infoBlockMode"), "Firstline",
         setCombo("cb_infoBlockMode", "Lastline"), {}, "InfoBlockMode", "Lastline"},
        // Loading a user set names it in "LoadedUserSet" and shows its description.
        {"Special Functions", "User Set Control",
         {{"UserSetSelector", "UserSet3"}, {"UserSetDescription", "night shift"}, {"UserSetSelector", "Default"}},
         [](QWidget* tab) { return control<QLineEdit>(tab, "le_loadedUserSetDisplay")->text(); }, "Default",
         [](QWidget* tab) {
             // The preset stored "night shift" in UserSet3 and then moved the selector back to
             // Default. Loading the set through the tab must bring that description into the
             // comment field.
             QComboBox* sets = control<QComboBox>(tab, "cb_1_loadFromCamera");
             ASSERT_GE(sets->findText("User Set 3"), 0);
             sets->setCurrentIndex(sets->findText("User Set 3"));
             // Has to come before the click, which does not return while the message box is open.
             acceptNextMessageBox();
             control<QPushButton>(tab, "pb_1_loadFromCamera")->click();
             EXPECT_EQ(control<QLineEdit>(tab, "le_comment")->text(), "night shift");
         },
         {}, "LoadedUserSet", "UserSet3"},
    };

    // All presets are written before any plug-in exists, so the tabs must pick the values up from
    // the camera. Within a row the order counts: the selector goes first, because the next write
    // applies to the entry it selects.
    for (const Case& c : cases) {
        for (const auto& [name, text] : c.preset) {
            set(name, text);
        }
    }

    PluginHost* host = window.hosts.loadDevicePlugins(1);
    ASSERT_NE(host, nullptr);
    // Fails if a plug-in declines or is added without a row in the table.
    EXPECT_EQ(host->loader().getPlugins().size(), cases.size());
    QTabWidget* groups = window.hosts.existingDeviceTabWidget(1);
    ASSERT_NE(groups, nullptr);
    // The group tabs in the order the plug-in files load.
    QStringList groupNames;
    // A group appears once, however many tabs it holds, so fourteen tabs give four names here.
    for (int i = 0; i < groups->count(); ++i) {
        groupNames.append(groups->tabText(i));
    }
    EXPECT_EQ(groupNames, (QStringList{"Acquisition Control", "Camera Image Calibration", "Pixel processing",
                                       "Special Functions"}));

    for (const Case& c : cases) {
        // Names the tab in the failure messages of this round, which would otherwise look alike
        // for all rows.
        SCOPED_TRACE(c.title.toStdString());
        QWidget* tab = showTab(c.group, c.title);
        // Ends the whole test at the first missing tab, since the lines after it use the pointer.
        ASSERT_NE(tab, nullptr) << "no tab";
        ASSERT_TRUE(tab->isVisible());

        // Compared before the change, while the camera still holds the preset value.
        EXPECT_EQ(c.shown(tab), c.expectShown);
        c.change(tab);
        // Lets handlers that the change has queued run before the camera is read.
        QCoreApplication::processEvents();
        for (const auto& [name, text] : c.select) {
            set(name, text);
        }
        // Read from the camera and not from the control, so a control that changes without writing
        // its feature fails.
        EXPECT_EQ(value(c.feature), c.expectWritten);
    }
    // No tab failed. (The Sensitivity tab's factor boxes are views over the
    // integer "SensorSensitivity", which ask it once for enumeration entries.)
    for (const LogRecord& record : LogCapture::records()) {
        // Records with this text are exempt from the level check; any other record at error level
        // or above fails the test.
        if (record.text.find("Parameter: SensorSensitivity - GenApi node type (int)") == std::string::npos) {
            EXPECT_LT(record.level, spdlog::level::err) << record.text;
        }
    }

    // Unloads while the camera, the window and the SDK are all still in place, ahead of the
    // fixture's teardown.
    window.hosts.unloadPluginsForAllDevices();
}

// The debug build of the plug-ins, lib<Name>Plugin, in the plugins folder
// beside QLV2's copy: each file carries the metadata of the plug-in
// <N>_<M>_<Name>Plugin that QLV2 loads, and the simulated camera's host takes
// all fourteen entry objects from that folder, with their tabs.
TEST_F(SimulatedCameraPlugins, TheDebugBuildLoadsAllFourteenPlugins)
{
    const QString debugDir = QString::fromLocal8Bit(qgetenv("QLV2_DEBUG_PLUGIN_DIR"));
    ASSERT_FALSE(debugDir.isEmpty());
    EXPECT_TRUE(QFileInfo(debugDir + "/../QLV2").isExecutable());

    const QDir normalDir(window.application.pluginsDir);
    QStringList expectedFiles;
    QStringList classNames;
    // Walks through the normal plug-ins and derives from each the file name expected in the debug
    // folder.
    for (const QString& file : normalDir.entryList({"*.so"}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        QString debugFile = file;
        // Replaces the two leading numbers by "lib": "1_2_XPlugin.so" would become
        // "libXPlugin.so".
        debugFile.replace(QRegularExpression("^[0-9]+_[0-9]+_"), "lib");
        expectedFiles << debugFile;
        // metaData() reads the information embedded in the file without creating the plug-in's
        // object, so nothing is loaded from the normal folder here.
        const QJsonObject normal = QPluginLoader(normalDir.absoluteFilePath(file)).metaData();
        const QJsonObject debug = QPluginLoader(debugDir + "/" + debugFile).metaData();
        EXPECT_EQ(debug.value("IID").toString(), normal.value("IID").toString()) << debugFile.toStdString();
        EXPECT_EQ(debug.value("className").toString(), normal.value("className").toString()) << debugFile.toStdString();
        EXPECT_TRUE(debug.value("MetaData").toObject().isEmpty()) << debugFile.toStdString();
        classNames << normal.value("className").toString();
    }
    // Guards the comparisons after it: with an empty normal folder the loop would have checked
    // nothing.
    ASSERT_EQ(expectedFiles.size(), 14);
    // The names come in the order of their numeric prefixes. Without these the order is different,
    // so the list is sorted again, ignoring case like the listing it is compared with.
    expectedFiles.sort(Qt::CaseInsensitive);
    EXPECT_EQ(QDir(debugDir).entryList({"*.so"}, QDir::Files, QDir::Name | QDir::IgnoreCase), expectedFiles);

    // The fixture's SetUp chose the normal folder; the switch must come before loadDevicePlugins,
    // which reads it.
    window.application.pluginsDir = debugDir;
    PluginHost* host = window.hosts.loadDevicePlugins(1);
    ASSERT_NE(host, nullptr);
    QStringList loaded;
    for (ViewerExtensionInterface* plugin : host->loader().getPlugins()) {
        // The class name of the live object, compared with the names from the normal files'
        // metadata.
        loaded << plugin->metaObject()->className();
    }
    // The two folders load in different orders because their file names differ, so both lists are
    // sorted and only the set of classes counts.
    classNames.sort();
    loaded.sort();
    EXPECT_EQ(loaded, classNames);
    QTabWidget* groups = window.hosts.existingDeviceTabWidget(1);
    ASSERT_NE(groups, nullptr);
    int tabs = 0;
    for (int i = 0; i < groups->count(); ++i) {
        // The outer pages are groups, so the tabs are counted one level further down and added up.
        tabs += qobject_cast<QTabWidget*>(groups->widget(i))->count();
    }
    EXPECT_EQ(tabs, 14);
    for (const LogRecord& record : LogCapture::records()) {
        if (record.text.find("Parameter: SensorSensitivity - GenApi node type (int)") == std::string::npos) {
            EXPECT_LT(record.level, spdlog::level::err) << record.text;
        }
    }

    window.hosts.unloadPluginsForAllDevices();
}

// The camera ends a one-time gain adjustment by itself; the Gain tab sees
// it through the polled state and reports the result.
TEST_F(SimulatedCameraPlugins, OneTimeGainAdjustmentEndsAndIsReported)
{
    // No presets here: the case works through the Gain tab and the camera's own reaction.
    ASSERT_NE(window.hosts.loadDevicePlugins(1), nullptr);
    QWidget* tab = showTab("Camera Image Calibration", "Gain");
    ASSERT_NE(tab, nullptr);
    // The button for a single adjustment belongs to the automatic mode, so that mode is chosen
    // first; the assertion below checks that the button is then enabled.
    focused(control<QRadioButton>(tab, "rb_automaticGain"))->click();
    auto* once = control<QPushButton>(tab, "pb_adjustGainOnce");
    ASSERT_TRUE(once->isEnabled());
    once->click();
    // The button stays pressed while the adjustment runs, so its checked state tells whether the
    // adjustment has ended.
    EXPECT_TRUE(once->isChecked());

    // waitFor keeps processing events, which the tab needs to poll the camera. A plain sleep would
    // leave the button pressed. Gives up after about 10 seconds.
    EXPECT_TRUE(waitFor([&] { return !once->isChecked(); }, 10000));
    // The test did not write this value back; the adjustment itself must have left the feature at
    // "Off".
    EXPECT_EQ(value("GainAuto"), "Off");
    EXPECT_EQ(value("GainAutoStatus"), "ControlSuccessful");
    // Exactly one message for one adjustment, although the state is polled repeatedly. The
    // assertion also protects the index in the next line. TestWindow::send recorded the message.
    ASSERT_EQ(window.notifications.size(), 1u);
    EXPECT_EQ(window.notifications[0].title, "Performed gain adjustment once");

    window.hosts.unloadPluginsForAllDevices();
}

} // namespace
