// The five plug-in files of the group "Acquisition Control" loaded together
// the way QLV2 loads them (case-insensitive file-name order, one entry object
// per file) for one camera: their tabs, their order, and each tab refreshing
// when it is shown.
#include "AcquisitionTestCamera.h"
#include "FakeHost.h"
#include "TestApplication.h"
#include "ViewerExtensionInterface.h"

#include <QApplication>
#include <QDir>
#include <QPluginLoader>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(AcquisitionGroupTest, FivePlugInFilesMakeTheGroupInFileNameOrder)
{
    testApplication();
    AcquisitionTestCamera camera;
    camera.set("LineSelector", "Line3");
    camera.set("TriggerSelector", "FrameBurstStart");

    QDir folder(QString::fromLocal8Bit(std::getenv("ACQ_PLUGIN_DIR")));
    const QStringList files =
        folder.entryList(QStringList{"0_*.so"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    ASSERT_EQ(files.size(), 5) << files.join(", ").toStdString();

    FakeHost host(camera.features());
    std::vector<ViewerExtensionInterface*> entries;
    for (const QString& file : files) {
        QPluginLoader loader(folder.filePath(file));
        auto* entry = qobject_cast<ViewerExtensionInterface*>(loader.instance());
        ASSERT_NE(entry, nullptr) << file.toStdString() << ": " << loader.errorString().toStdString();
        EXPECT_TRUE(entry->Load(host)) << file.toStdString();
        entries.push_back(entry);
    }

    QTabWidget* group = host.groupTab("Acquisition Control");
    ASSERT_NE(group, nullptr);
    QStringList titles;
    for (int i = 0; i < group->count(); ++i) {
        titles << group->tabText(i);
    }
    EXPECT_EQ(titles,
              QStringList({"Image Format", "Exposure", "Scan Environment", "Frame Trigger", "Line Trigger"}));

    // Each tab refreshes from the camera when shown; none reports an error
    // and the camera's selectors stay where they were.
    host.TabWidget("")->show();
    for (int i = 0; i < group->count(); ++i) {
        group->setCurrentIndex(i);
        QApplication::processEvents();
    }
    for (const auto& record : host.logs()) {
        EXPECT_NE(record.level, PlugInHostLogError) << record.text.toStdString();
    }
    EXPECT_EQ(camera.text("LineSelector"), "Line3");
    EXPECT_EQ(camera.text("TriggerSelector"), "FrameBurstStart");

    for (ViewerExtensionInterface* entry : entries) {
        EXPECT_TRUE(entry->Unload(host));
    }
    EXPECT_EQ(group->count(), 0);
}

} // namespace
