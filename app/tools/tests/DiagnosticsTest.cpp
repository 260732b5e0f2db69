// The two diagnostic dialogs: packet size and packet count on the simulated
// camera, and the profile plot's read-out and table.
#include "tools/diagnostics/TestFunctions.h"
#include "tools/diagnostics/TestPlot.h"
#include "tools/tests/ToolsTestSupport.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>

#include <qcustomplot.h>

using toolstest::ModalDriver;

namespace {

// Adds nothing to SimDevice but a name of its own for the tests. The two dialog tests that talk to
// a camera use it; the packet arithmetic and the plot need no device and are plain TESTs.
class DiagnosticsTest : public toolstest::SimDevice {};

TEST(PacketCount, PayloadIsSplitIntoPacketsRoundedUp)
{
    struct Case {
        int64_t packet, payload, version;
        uint16_t count;
    };
    // The expected counts fit an overhead of 36 bytes per packet, or 48 for version 2: 1476 - 36 =
    // 1440 and 7200 / 1440 = 5, while one byte more needs a sixth packet. With version 2, 1476
    // leaves 1428 bytes, so 7200 also needs 6. A packet with no room for data, or an empty
    // payload, gives 0. The last row carries one byte per packet and keeps the low 16 bits of the
    // count, 7552.
    const Case cases[] = {
        {1476, 7200, 1, 5},           {1476, 7201, 1, 6},   {1476, 7200, 0, 5},
        {1488, 7200, 2, 5},           {1476, 7200, 2, 6},   {0x7FFF05C4, 7200, 1, 5}, // upper bits ignored
        {36, 7200, 1, 0},             {20, 7200, 1, 0},     {1476, 0, 1, 0},
        {37, 70000000, 1, 70000000 & 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.packet << " " << c.payload << " " << c.version);
        EXPECT_EQ(TestFunctions::packetCountFor(c.packet, c.payload, c.version), c.count);
    }
}

TEST_F(DiagnosticsTest, PacketSizeIsReadFromTheCameraAndFailuresAreShown)
{
    open();
    TestFunctions dlg;
    EXPECT_EQ(dlg.packetSizeNumberEdit->text(), QString("0"));
    EXPECT_EQ(dlg.deviceKeyEdit->text(), QString("0"));
    dlg.setDeviceNumber(device);
    dlg.packetSizeStartButton->click();
    EXPECT_EQ(dlg.packetSizeNumberEdit->text(), QString("1500"));

    // Created before the failing click, because a modal box would otherwise hold up the test
    // inside click(). Each entry of seen() is the box title and its text, joined by '|'.
    ModalDriver modals;
    dlg.setDeviceNumber(device + 1000);
    dlg.packetSizeStartButton->click();
    ASSERT_EQ(modals.seen().size(), 1);
    // Only the first digits of the code are compared: they show a small negative result without
    // fixing which one.
    EXPECT_TRUE(modals.seen()[0].startsWith("QLVMainWindow|ERROR: GEVTestFindMaxPacketSize() [FFFFFF"))
        << modals.seen()[0].toStdString();
    // A failed measurement leaves the earlier size in the field.
    EXPECT_EQ(dlg.packetSizeNumberEdit->text(), QString("1500"));
}

TEST_F(DiagnosticsTest, PacketCountReportsEachFailedRead)
{
    open();
    TestFunctions dlg;
    dlg.setDeviceNumber(device);
    QSignalSpy errors(&dlg, &TestFunctions::setError);
    dlg.set_packet_count_max();
    int64_t payload = 0;
    ASSERT_EQ(KYR::kyrGetFeatureInt(device, "PayloadSize", &payload, KYR::KYR_REMOTE_DEVICE_MODULE), 0);
    int64_t version = 0;
    // The simulated camera may lack this feature. Version then stays 0, which counts like version
    // 1, and the dialog is expected to report exactly one failed read.
    const bool hasVersion =
        KYR::kyrGetFeatureInt(device, "GevVersionMajor", &version, KYR::KYR_REMOTE_DEVICE_MODULE) == 0;
    EXPECT_EQ(dlg.packetCount(), TestFunctions::packetCountFor(1500, payload, version));
    EXPECT_EQ(errors.size(), hasVersion ? 0 : 1);
    if (!hasVersion) {
        EXPECT_EQ(errors[0][1].toString(), QString("kyrGetParameterInt(GevVersionMajor)"));
    }

    dlg.setDeviceNumber(0);
    errors.clear();
    dlg.set_packet_count_max();
    // With handle 0 the three reads fail one by one and each is reported, so an early failure
    // doesn't cut the others short. The payload read is the second.
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors[1][1].toString(), QString("kyrGetParameterInt(PayloadSize)"));
    EXPECT_EQ(dlg.packetCount(), 0);
}

// Finds a graph by its name, so the tests don't depend on the order in which the plot adds them;
// nullptr when there is none.
QCPGraph* graphNamed(QCustomPlot* plot, const QString& name)
{
    for (int i = 0; i < plot->graphCount(); ++i)
        if (plot->graph(i)->name() == name)
            return plot->graph(i);
    return nullptr;
}

TEST(TestPlotDialog, ReadOutNamesTheSensorPixelAndTheValuesOfTheClickedGraph)
{
    QVector<double> positions, grey, r, g, b, a;
    for (int i = 0; i < 10; ++i) {
        positions << 100.0 + i;
        grey << (i == 5 ? 37.5 : i);
        r << i + 0.25;
        g << i + 0.5;
        b << 2.0 * i;
        a << 255;
    }
    {
        TestPlot plot(positions, grey);
        auto* custom = plot.findChild<QCustomPlot*>("customPlot");
        ASSERT_NE(custom, nullptr);
        emit custom->plottableClick(graphNamed(custom, "gray"), 5, nullptr);
        EXPECT_EQ(plot.readOut(), QString("At sensor pixel [105]: Gray = 37.5. "));
        // The pixel is the first position plus the index, 100 + 50 = 150, while the value is taken
        // from the last point, 9.
        emit custom->plottableClick(graphNamed(custom, "gray"), 50, nullptr); // beyond the data
        EXPECT_EQ(plot.readOut(), QString("At sensor pixel [150]: Gray = 9. "));
        ASSERT_EQ(plot.tableWindow()->columnCount(), 3);
        EXPECT_EQ(plot.tableWindow()->item(5, 2)->text(), QString("37.5"));
        EXPECT_EQ(plot.tableWindow()->width(), 300);
    }
    {
        TestPlot plot(positions, r, g, b, a);
        auto* custom = plot.findChild<QCustomPlot*>("customPlot");
        emit custom->plottableClick(graphNamed(custom, "green"), 3, nullptr);
        EXPECT_EQ(plot.readOut(), QString("At sensor pixel [103]: Red = 3.25. Green = 3.5. Blue = 6. "));
        // The alpha graph has no value in the read-out, so only the pixel is named.
        emit custom->plottableClick(graphNamed(custom, "alpha"), 3, nullptr);
        EXPECT_EQ(plot.readOut(), QString("At sensor pixel [103]: "));
        EXPECT_EQ(plot.tableWindow()->horizontalHeaderItem(5)->text(), QString("Alpha"));
        EXPECT_FALSE(plot.tableWindow()->isVisible());
        plot.findChild<QPushButton*>("pushButtonTableView")->click();
        EXPECT_TRUE(plot.tableWindow()->isVisible());
    }
    TestPlot empty(QVector<double>{}, QVector<double>{}); // no data: nothing to read, nothing breaks
    EXPECT_EQ(empty.tableWindow()->rowCount(), 0);
}

} // namespace
