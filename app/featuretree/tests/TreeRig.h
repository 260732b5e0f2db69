// The simulated camera through the real SDK and the device model for the
// feature tree's tests: a camera described by tests/data/treecam.xml (or the
// simulator's built-in camera), its module feature managers, and helpers to
// wait on conditions, count port writes and answer modal boxes.
#pragma once

#include "SimCamera.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/FeatureManagerQt.h"
#include "featuretree/FeatureTreeModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// Readable values in failure messages.
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    *os << "QVariant(" << value.typeName() << ", \"" << value.toString().toStdString() << "\")";
}

namespace treetest {

inline std::string dataDir()
{
    return FEATURETREE_TEST_DATA_DIR;
}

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
        QThread::msleep(1);
    }
    return true;
}

// Answers every modal message box that opens while it lives, keeping
// "<title>|<text>" of each.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + "|" + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
    QStringList seen;
    QTimer timer;
};

// The test camera: `description` (a file of tests/data) replaces the
// simulator's built-in camera description unless it is empty.
class Rig {
public:
    explicit Rig(const std::string& description = "treecam.xml")
        : sim(objtest::simConfig(
              1, description.empty() ? std::string() : ",\"description\":\"" + dataDir() + "/" + description + "\""))
    {
        qputenv("HOME", home.path().toLocal8Bit());
        sim.start();
        settings = std::make_shared<ConfigData>();
        camera = std::make_unique<CameraQt>(sim.device(0), settings, nullptr);
        camera->open(KYR::KYR_ACCESS_CONTROL, 2000);
    }

    ~Rig()
    {
        camera.reset();
    }

    // A new feature manager of the remote device (the caller owns it).
    FeatureManagerQt* remoteManager() { return camera->getFeatureManager(); }

    KYR::kyrHandle handle() const { return camera->nativeHandle(); }

    // Feature access on the camera itself, around the tree.
    int64_t readInt(const char* name) const
    {
        int64_t value = 0;
        EXPECT_EQ(KYR::kyrGetFeatureInt(handle(), name, &value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
        return value;
    }
    void writeInt(const char* name, int64_t value)
    {
        ASSERT_EQ(KYR::kyrSetFeatureInt(handle(), name, value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
    }
    double readFloat(const char* name) const
    {
        double value = 0;
        EXPECT_EQ(KYR::kyrGetFeatureFloat(handle(), name, &value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
        return value;
    }
    void writeFloat(const char* name, double value)
    {
        ASSERT_EQ(KYR::kyrSetFeatureFloat(handle(), name, value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
    }
    void writeEnum(const char* name, const char* entry)
    {
        ASSERT_EQ(KYR::kyrSetFeatureEnum(handle(), name, entry, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
    }
    void writeBool(const char* name, bool value)
    {
        ASSERT_EQ(KYR::kyrSetFeatureBool(handle(), name, value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
    }
    void writeString(const char* name, const char* value)
    {
        ASSERT_EQ(KYR::kyrSetFeatureString(handle(), name, value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
    }
    std::string readString(const char* name) const
    {
        char text[512] = {};
        size_t length = sizeof(text);
        EXPECT_EQ(KYR::kyrGetFeatureString(handle(), name, text, &length, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS)
            << name;
        return text;
    }
    bool readBool(const char* name) const
    {
        bool value = false;
        EXPECT_EQ(KYR::kyrGetFeatureBool(handle(), name, &value, KYR::KYR_REMOTE_DEVICE_MODULE), KYR::KYR_SUCCESS)
            << name;
        return value;
    }

    // Writes to the camera's memory behind the node map's back (no
    // invalidation is raised).
    void pokeRegister(uint64_t address, uint32_t value)
    {
        ASSERT_EQ(sim.writeRegister(objtest::serialOf(0).c_str(), address, value), 0);
    }

    // Delays a GenTL function of the simulated producer ("*": every one).
    void setDelay(const char* function, uint32_t ms)
    {
        using SetDelay = void (*)(const char*, uint32_t);
        const char* folder = std::getenv("GENICAM_GENTL64_PATH");
        const std::string path = std::string(folder ? folder : ".") + "/KYRSim.cti";
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto setDelay = library ? reinterpret_cast<SetDelay>(dlsym(library, "KYRSim_SetDelay")) : nullptr;
        ASSERT_NE(setDelay, nullptr);
        setDelay(function, ms);
    }

    // Register writes that reached the simulated camera so far.
    uint64_t portWrites() const { return sim.callCount("GCWritePort"); }

    QTemporaryDir home;
    objtest::SimCamera sim;
    std::shared_ptr<ConfigData> settings;
    std::unique_ptr<CameraQt> camera;
};

// The column-0 index of the feature of that name in a model, else invalid.
inline QModelIndex findFeature(const QAbstractItemModel* model, const QString& name)
{
    const QModelIndexList found =
        model->match(model->index(0, 0), FeatureNameRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

inline QModelIndex valueCell(const QModelIndex& index)
{
    return index.sibling(index.row(), 1);
}

// The display names of the rows below `parent`.
inline QStringList rowNames(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        names << model->index(row, 0, parent).data().toString();
    }
    return names;
}

inline kyrFeatureData recordOf(const QModelIndex& index)
{
    return index.data(FeatureDataRole).value<kyrFeatureData>();
}

} // namespace treetest
