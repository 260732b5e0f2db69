// Where a window goes on its screen: its frame (title bar and borders)
// inside the free area, a window too large for it shrunk, one that fits
// left alone; a frameless window has no frame.
#include "widgets/WindowFit.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace {

// The frame a window manager's title bar and borders make (openbox's
// default theme): 1 pixel left and right, 20 above, 5 below.
const QMargins kFrame(1, 20, 1, 5);
const QRect kLaptop(0, 0, 1366, 768);

TEST(WindowFit, FramedWindowsLieInsideTheFreeArea)
{
    struct Row {
        const char* name;
        QRect client;
        QMargins frame;
        QSize minimum;
        QRect area;
        QRect expected;
    };
    const Row rows[] = {
        // Opened at the screen's size below its title bar: the bottom
        // border and 25 lines of the window lay below the screen.
        {"screen-sized window", {1, 20, 1366, 768}, kFrame, {}, kLaptop, {1, 20, 1364, 743}},
        // A restored geometry with the client area at the top of the
        // screen: the title bar lay above it and could not be grabbed.
        {"title bar above the screen", {100, 0, 800, 600}, kFrame, {}, kLaptop, {100, 20, 800, 600}},
        {"left border off the screen", {-50, 100, 800, 600}, kFrame, {}, kLaptop, {1, 100, 800, 600}},
        {"beyond the bottom right", {700, 400, 800, 600}, kFrame, {}, kLaptop, {565, 163, 800, 600}},
        // The flat-field wizards open 880 high, centred on the area.
        {"taller than the screen", {283, -56, 800, 880}, kFrame, {}, kLaptop, {283, 20, 800, 743}},
        // A minimum size larger than the area: the title bar stays reachable.
        {"minimum beyond the area", {1, 20, 1366, 768}, kFrame, {1366, 768}, kLaptop, {1, 20, 1366, 768}},
        // A panel above the free area.
        {"area below a panel", {1, 20, 1366, 768}, kFrame, {}, {0, 30, 1366, 738}, {1, 50, 1364, 713}},
        // Room enough: nothing changes.
        {"window that fits", {100, 100, 800, 600}, kFrame, {}, kLaptop, {100, 100, 800, 600}},
        {"laptop window on a large screen", {1, 20, 1364, 743}, kFrame, {}, {0, 0, 1920, 1080}, {1, 20, 1364, 743}},
        {"frameless at the screen's size", {0, 0, 1366, 768}, QMargins(), {}, kLaptop, {0, 0, 1366, 768}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WindowFit::fittedGeometry(row.client, row.frame, row.minimum, row.area), row.expected) << row.name;
    }
    // No area to fit into: left as it is.
    EXPECT_EQ(WindowFit::fittedGeometry({1, 20, 1366, 768}, kFrame, {}, QRect()), QRect(1, 20, 1366, 768));
}

TEST(WindowFit, AFramelessWindowHasNoFrame)
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    EXPECT_EQ(WindowFit::frameMargins(&window), QMargins());
    EXPECT_EQ(WindowFit::frameMargins(nullptr), QMargins());
}

TEST(WindowFit, AShownWindowIsFittedToItsArea)
{
    WindowFit::setArea([](const QWidget*) { return kLaptop; });
    QWidget window;
    window.setGeometry(200, 0, 1500, 900);
    window.show();
    WindowFit::fit(&window);
    const QMargins frame = WindowFit::frameMargins(&window);
    EXPECT_TRUE(kLaptop.contains(window.geometry().marginsAdded(frame)));
    // Maximised windows are the window system's to place.
    window.showMaximized();
    const QRect maximised = window.geometry();
    WindowFit::fitInto(&window, QRect(0, 0, 300, 200));
    EXPECT_EQ(window.geometry(), maximised);
    WindowFit::setArea({});
}

} // namespace
