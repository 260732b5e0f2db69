// The dialog that asks for a new view.
#include "display/CentralDisplay.h"
#include "display/ConfigureCentralDisplay.h"

#include "../../views/tests/ViewTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

// Walks one dialog through its states without showing it: first the defaults, then how the view
// type switches the channel box on and off.
TEST(ConfigureDialog, FormAndChoices)
{
    ViewTest::app();
    ConfigureCentralDisplay dialog({"Stream0D1"}, {"Red", "Green", "Blue"}, nullptr);
    EXPECT_EQ(dialog.objectName(), "configureCentralDisplayWin");
    EXPECT_EQ(dialog.windowTitle(), "Configure a tab widget");
    // isHidden() reads the widget's own flag, so it tells a deliberately hidden field from one
    // that is merely not on screen because the dialog was never shown.
    EXPECT_TRUE(dialog.l_device->isHidden());
    EXPECT_TRUE(dialog.cb_device->isHidden());
    EXPECT_EQ(dialog.getDataStreamname(), "Stream0D1");
    EXPECT_EQ(dialog.getViewType(), "All Channel");
    EXPECT_FALSE(dialog.cb_selChannel->isEnabled());
    EXPECT_EQ(dialog.getSelectedChannel(), "Red"); // also while disabled

    // Every view-type text is one the panel knows.
    for (int i = 0; i < dialog.cb_viewType->count(); ++i) {
        // The panel's view types are numbered from 1 in the order of the box: index 0, "All
        // Channel", must give 1. A new text in the wrong place breaks this.
        EXPECT_EQ(CentralDisplay::stringToViewType(dialog.cb_viewType->itemText(i)), i + 1);
    }

    dialog.cb_viewType->setCurrentText("Single Channel");
    EXPECT_TRUE(dialog.cb_selChannel->isEnabled());
    dialog.cb_selChannel->setCurrentText("Blue");
    dialog.cb_viewType->setCurrentText("Histogram");
    EXPECT_FALSE(dialog.cb_selChannel->isEnabled());
    // Switching to another view type disables the channel box but keeps the choice made in it.
    EXPECT_EQ(dialog.getSelectedChannel(), "Blue");
    // The slot is called directly with a lower-case text. The comparison is case-sensitive, so the
    // channel box stays disabled.
    dialog.onViewTypeChanged("single channel");
    EXPECT_FALSE(dialog.cb_selChannel->isEnabled());
}

TEST(ConfigureDialog, EmptyListsGiveEmptyTexts)
{
    ViewTest::app();
    ConfigureCentralDisplay dialog({}, {}, nullptr);
    // The view type alone decides whether the channel box is enabled, even when there is no
    // channel to choose.
    dialog.cb_viewType->setCurrentText("Single Channel");
    EXPECT_TRUE(dialog.cb_selChannel->isEnabled());
    EXPECT_TRUE(dialog.getSelectedChannel().isEmpty());
    EXPECT_TRUE(dialog.getDataStreamname().isEmpty());
}

TEST(ConfigureDialog, CreateAcceptsCancelRejects)
{
    ViewTest::app();
    for (bool create : {true, false}) {
        ConfigureCentralDisplay dialog({"a", "b"}, {"Grey"}, nullptr);
        // exec() blocks, so the click is queued beforehand. The timer fires inside the dialog's
        // own event loop.
        QTimer::singleShot(0, &dialog, [&dialog, create] {
            dialog.cb_source->setCurrentIndex(1);
            (create ? dialog.pb_create : dialog.pb_cancel)->click();
        });
        // exec() returns 1 for an accepted dialog and 0 for a rejected one.
        EXPECT_EQ(dialog.exec(), create ? 1 : 0);
        // The second source was picked before the click, and it can still be read after the dialog
        // has closed, also after a cancel.
        EXPECT_EQ(dialog.getDataStreamname(), "b");
    }
}
