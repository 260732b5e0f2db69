// The main window built without a device: form, start states, title, message
// log header and window-state files.
#include "mainwindow/QLVMainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTextEdit>
#include <QToolBar>

TEST(MainWindow, StartsWithTheFormsStartStatesAndTheLogHeader)
{
    QLVMainWindow window;
    EXPECT_EQ(window.windowTitle(), "Qualvex (QLV) - " + QLVMainWindow::getVersion());

    auto* start = window.findChild<QAction*>("actionStart_grabbing");
    auto* stop = window.findChild<QAction*>("actionStop_grabbing");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_FALSE(window.findChild<QAction*>("actionSync")->isVisible());
    EXPECT_FALSE(window.findChild<QAction*>("actionSystem_Information")->isEnabled());
    EXPECT_FALSE(window.findChild<QMenu*>("menuExtensions")->menuAction()->isVisible());

    const QStringList lines = window.findChild<QTextEdit*>("messageLogEdit")->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("------------------------------ Velmarinth Tarmivo (TMV) "));
    EXPECT_TRUE(lines[0].endsWith(" Log File ------------------------------"));
    EXPECT_TRUE(lines[1].startsWith("[INFO] - Date: "));
    EXPECT_TRUE(lines[2].startsWith("[INFO] - Time: "));
    EXPECT_TRUE(lines[3].startsWith("[INFO] - OS Name: "));
}
