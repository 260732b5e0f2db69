// QLV2 on the simulated camera, end to end: the main window starts offscreen,
// opens the camera through the discovery dialog, grabs frames, stops and
// closes cleanly.
#include "MainWindowTestSupport.h"

#include "device/DataStreamQt.h"

#include <QAction>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <atomic>

using namespace mwtest;

TEST(Smoke, OpensTheSimulatedCameraThroughDiscoveryGrabsAndClosesCleanly)
{
    Rig rig;
    BoxCloser boxes;
    auto window = std::make_unique<QLVMainWindow>();
    window->show();

    ASSERT_TRUE(openThroughDiscovery(*window));
    ASSERT_EQ(window->deviceManager().getDevicesMap().size(), 1u);
    QLV::IDevice* device = window->deviceManager().getDevicesMap().begin()->second.get();
    ASSERT_TRUE(device->KYR::Camera::isOpen());

    auto* trees = window->findChild<QTabWidget*>("featureTreeTabWidget");
    EXPECT_GE(trees->count(), 4);
    EXPECT_EQ(trees->tabText(0), "Device");
    EXPECT_EQ(trees->tabText(1), "Interface");
    EXPECT_EQ(window->findChild<QAction*>("actionDiscovery")->text(), "Disconnect");
    EXPECT_EQ(window->findChild<QListWidget*>("streamsListWidget")->count(), 1);

    // The device controls follow the open state (queued).
    auto* start = window->findChild<QAction*>("actionStart_grabbing");
    auto* stop = window->findChild<QAction*>("actionStop_grabbing");
    ASSERT_TRUE(waitFor([&] { return start->isEnabled(); }));

    DataStreamQt* stream = device->getDataStream(0);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->isOpen());
    std::atomic<uint64_t> delivered{0};
    QObject::connect(stream, &DataStreamQt::newAcquisitionStatistics, window.get(),
                     [&](KYR::kyrAcquistionStatistics statistics) { delivered = statistics.numDelivered; });

    start->trigger();
    ASSERT_TRUE(waitFor([&] { return stop->isVisible() && stop->isEnabled(); }));
    EXPECT_FALSE(start->isVisible());
    ASSERT_TRUE(waitFor([&] { return delivered.load() >= 3; }));

    stop->trigger();
    ASSERT_TRUE(waitFor([&] { return start->isVisible() && start->isEnabled(); }));
    EXPECT_FALSE(device->acquisitionRunning());

    // Closing the window disconnects the device; destroying it closes the SDK.
    window->close();
    EXPECT_TRUE(window->deviceManager().getDevicesMap().empty());
    EXPECT_EQ(trees->count(), 0);
    EXPECT_EQ(window->findChild<QAction*>("actionDiscovery")->text(), "Discovery");
    window.reset();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("; ").toStdString();
}

TEST(Smoke, ClosingTheWindowWhileGrabbingStopsAndClosesEverything)
{
    Rig rig;
    BoxCloser boxes;
    auto window = std::make_unique<QLVMainWindow>();
    window->show();
    ASSERT_TRUE(openThroughDiscovery(*window));
    auto* start = window->findChild<QAction*>("actionStart_grabbing");
    ASSERT_TRUE(waitFor([&] { return start->isEnabled(); }));
    QLV::IDevice* device = window->deviceManager().getCurrentDevice();
    start->trigger();
    ASSERT_TRUE(waitFor([&] { return device->acquisitionRunning(); }));
    QTest::qWait(200);

    window->close();
    EXPECT_TRUE(window->deviceManager().getDevicesMap().empty());
    window.reset();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("; ").toStdString();

    // A new window in the same process starts the SDK again and opens the
    // camera once more.
    QLVMainWindow again;
    ASSERT_TRUE(openThroughDiscovery(again));
    EXPECT_EQ(again.deviceManager().getDevicesMap().size(), 1u);
}
