// Helpers of the main window's tests: a working folder of the test's own, the
// simulated cameras (written as the simulator's configuration before the
// window starts the SDK), opening a camera through the discovery dialog, and
// waiting on conditions.
#pragma once

#include "mainwindow/QLVMainWindow.h"

#include "device/CameraQt.h"
#include "dialogs/discovery.h"
#include "widgets/WindowFit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <QTextEdit>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace mwtest {

// The free area of the screen that the tests lay windows out for, as on the
// screens the program usually runs on (the offscreen platform's own screen
// is 800 x 600).
inline QRect testScreenArea()
{
    return QRect(0, 0, 1920, 1080);
}

// Windows are laid out for the free area `area` while it lives, for the
// test screen's after.
class ScreenArea {
public:
    explicit ScreenArea(const QRect& area)
    {
        WindowFit::setArea([area](const QWidget*) { return area; });
    }
    ~ScreenArea()
    {
        WindowFit::setArea([](const QWidget*) { return testScreenArea(); });
    }
    ScreenArea(const ScreenArea&) = delete;
    ScreenArea& operator=(const ScreenArea&) = delete;
};

// Processes events until `done` holds or `ms` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

inline std::string serialOf(int index)
{
    return "VS2100" + std::to_string(1000 + index);
}

// `devices` simulated cameras on one interface; `extra` is added to every
// device's JSON object.
inline std::string simConfig(int devices, const std::string& extra = "", const std::string& model = "VLS-Test",
                             const std::string& tlId = "KYRSim.cti")
{
    std::string json = "{\"tl\":{\"id\":\"" + tlId + "\"},\"interfaces\":[{\"devices\":[";
    for (int i = 0; i < devices; ++i) {
        json += std::string(i ? "," : "") + "{\"serial\":\"" + serialOf(i) + "\",\"model\":\"" + model +
            "\",\"sensorWidth\":256" + extra + "}";
    }
    return json + "]}]}";
}

// Runs `action` on the next modal dialog or message box that opens.
inline void whenModal(std::function<void(QWidget*)> action, int attempts = 400)
{
    QTimer::singleShot(10, [action, attempts]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) {
            action(modal);
        } else if (attempts > 0) {
            whenModal(action, attempts - 1);
        }
    });
}

// Chooses `path` in the next file dialog (a Qt dialog on the offscreen
// platform); an empty path cancels it.
inline void chooseFile(const QString& path)
{
    whenModal([path](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog == nullptr) {
            QMetaObject::invokeMethod(widget, "reject", Qt::QueuedConnection);
            return;
        }
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        if (QWidget* focused = dialog->focusWidget()) {
            focused->clearFocus();
        }
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

// Closes every message box that opens while the guard lives, pressing its
// default (or first) button; counts them.
class BoxCloser {
public:
    BoxCloser()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                texts << box->windowTitle() + "|" + box->text();
                QAbstractButton* button = box->defaultButton();
                if (button == nullptr && !box->buttons().isEmpty()) {
                    button = box->buttons().first();
                }
                if (button != nullptr) {
                    button->click();
                } else {
                    box->reject();
                }
            }
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// A working folder of the test's own (window-state and settings files of the
// working folder go there) and the simulator's configuration.
class Rig {
public:
    explicit Rig(const std::string& json = simConfig(1))
    {
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_work.path());
        m_config = m_work.path().toStdString() + "/sim.json";
        std::ofstream(m_config) << json;
        setenv("KYRSIM_CONFIG", m_config.c_str(), 1);
    }
    ~Rig() { QDir::setCurrent(m_previous); }

    QString workPath() const { return m_work.path(); }

private:
    QTemporaryDir m_work;
    QString m_previous;
    std::string m_config;
};

// Opens device `serial` of the simulator through the discovery dialog, the
// way a user does; false when the dialog did not list it.
inline bool openThroughDiscovery(QLVMainWindow& window, const std::string& serial = serialOf(0),
                                 bool readOnly = false)
{
    // With devices open the action disconnects; further devices are opened
    // from the same dialog.
    DiscoveryDlg* dialog = window.discoveryDialog();
    if (window.deviceManager().getDevicesMap().empty() || dialog == nullptr) {
        window.findChild<QAction*>("actionDiscovery")->trigger();
        dialog = window.discoveryDialog();
    } else {
        dialog->show();
    }
    if (dialog == nullptr) {
        return false;
    }
    QTreeWidgetItem* found = nullptr;
    const bool listed = waitFor([&]() {
        for (QTreeWidgetItem* item : dialog->discoveryWidget->findItems(
                 QString(), Qt::MatchContains | Qt::MatchRecursive, DiscoveryDlg::ColName)) {
            const QVariant value = item->data(DiscoveryDlg::ColName, Qt::UserRole);
            if (item->parent() != nullptr &&
                (item->text(DiscoveryDlg::ColName).contains(QString::fromStdString(serial)) ||
                 item->text(DiscoveryDlg::ColDescription).contains(QString::fromStdString(serial)) ||
                 item->toolTip(DiscoveryDlg::ColName).contains(QString::fromStdString(serial)) ||
                 QString::fromUtf8(value.value<KYR::kyrDeviceInfo>().serialNumber) ==
                     QString::fromStdString(serial))) {
                found = item;
                return true;
            }
        }
        return false;
    });
    if (!listed || found == nullptr) {
        return false;
    }
    waitFor([&]() { return dialog->discoveryButton->isEnabled(); }, 10000);
    dialog->discoveryWidget->setCurrentItem(found);
    if (readOnly) {
        dialog->readOnlyRadioButton->setChecked(true);
    }
    dialog->openButton->click();
    return true;
}

} // namespace mwtest

namespace mwtest {

// A test hook of the simulated producer that the SDK has loaded.
template <typename Function>
Function simHook(const char* name)
{
    const char* folder = std::getenv("GENICAM_GENTL64_PATH");
    const std::string path = std::string(folder != nullptr ? folder : ".") + "/KYRSim.cti";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

inline bool setLinkDown(const std::string& serial, bool down)
{
    auto hook = simHook<int (*)(const char*, int)>("KYRSim_SetLinkDown");
    return hook != nullptr && hook(serial.c_str(), down ? 1 : 0) == 0;
}

inline bool readRegister(const std::string& serial, uint64_t address, uint32_t& value)
{
    auto hook = simHook<int (*)(const char*, uint64_t, uint32_t*)>("KYRSim_ReadRegister");
    return hook != nullptr && hook(serial.c_str(), address, &value) == 0;
}

inline bool writeRegister(const std::string& serial, uint64_t address, uint32_t value)
{
    auto hook = simHook<int (*)(const char*, uint64_t, uint32_t)>("KYRSim_WriteRegister");
    return hook != nullptr && hook(serial.c_str(), address, value) == 0;
}

inline QString messageLog(QLVMainWindow& window)
{
    QCoreApplication::processEvents();
    return window.findChild<QTextEdit*>("messageLogEdit")->toPlainText();
}

} // namespace mwtest
