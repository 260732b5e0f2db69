// The update dialog's transfer thread against the simulated camera: report
// lines, progress, stop, failures, the checksum option and the end of its
// loop.
#include "tools/tests/ToolsTestSupport.h"
#include "tools/update/MemoryMapThread.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

using toolstest::readBytes;
using toolstest::waitUntil;
using toolstest::writeBytes;

namespace {

// What the thread reports, received on the test's (GUI) thread.
struct Reports : QObject {
    // These fields are touched only on the test's thread, so they need no lock. They fill up only
    // while that thread runs its event loop, which is why the tests wait for a condition before
    // they look.
    QStringList lines;
    QList<int> progress;
    QList<bool> gui;
    bool finished = false;

    // Passing this as the context object makes Qt queue signals emitted by the running thread and
    // call the lambdas on the thread this object lives on. It also ends the connections when the
    // object is destroyed.
    explicit Reports(MemoryMapThread* t)
    {
        connect(t, &MemoryMapThread::appendInfoBoxText, this, [this](QString s) { lines << s; });
        connect(t, &MemoryMapThread::setProgressBar, this, [this](int v) { progress << v; });
        connect(t, &MemoryMapThread::setGuiInteraction, this, [this](bool v) { gui << v; });
        connect(t, &QThread::finished, this, [this] { finished = true; });
    }
    // Lines without their leading "[hh:mm:ss] ".
    QStringList texts() const
    {
        // The time stamp "[hh:mm:ss] " is 11 characters long: two brackets, eight for the time and
        // a blank.
        QStringList out;
        for (const QString& l : lines)
            out << l.mid(11);
        return out;
    }
    bool has(const QString& part) const
    {
        for (const QString& l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
};

class MemoryMapThreadTest : public toolstest::SimDevice {
protected:
    // The order matters. The kill request ends the loop, setStopUpdate(false) cancels an update
    // still in hand so that wait() is short, and only an ended QThread may be destroyed. The
    // device goes last, because the thread uses its handle until then.
    void TearDown() override
    {
        if (thread) {
            thread->killMemoryMapThread();
            thread->setStopUpdate(false);
            thread->wait();
            thread.reset();
        }
        SimDevice::TearDown();
    }

    // The reports are connected before the thread starts, so that no early line is lost. A second
    // call replaces the earlier thread object, which must have ended by then.
    void start()
    {
        thread = std::make_unique<MemoryMapThread>();
        reports = std::make_unique<Reports>(thread.get());
        thread->start();
    }

    // Only places the request; the transfer runs later on the thread, so callers wait for its
    // reports. The request may also be placed before the thread is started.
    void update(const QString& file, const QString& type)
    {
        thread->setUpdateVariablesInMemoryMapThread(device, device, file, 0, 0, 0, 0, 0, false, true, false, type);
    }
    void download(const QString& file, const QString& type, bool checksum)
    {
        thread->setDownloadVariablesInMemoryMapThread(device, device, 0, 0, file, false, checksum, 0, 0, type);
    }

    std::unique_ptr<MemoryMapThread> thread;
    std::unique_ptr<Reports> reports;
};

TEST_F(MemoryMapThreadTest, UpdateShowsEverySdkReportOnceAndEndsGreen)
{
    // A 16-byte buffer cuts the 400 bytes into many chunks (400 / 16 = 25), so that there is
    // progress to observe.
    deviceJson = "\"fileAccessBufferSize\": 16";
    open();
    const QByteArray content = toolstest::pattern(400);
    writeBytes(workFile("user.bin"), content);
    start();

    update(workFile("user.bin"), "UserSet1");
    EXPECT_TRUE(thread->isUpdating()); // before the thread has picked it up
    // isUpdating() changes on the worker, while the reports arrive through the event loop. Waiting
    // for one alone could look at the lists too early.
    ASSERT_TRUE(waitUntil([&] { return !thread->isUpdating() && !reports->gui.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return reports->has("successfully completed"); }));

    const QStringList expected = {
        QString("Started update for [%1] at [UserSet1]").arg(workFile("user.bin")),
        "File download to device is starting",
        "Data transfer in progress...",
        "Data transfer finished successfully!",
        "Waiting for device to finish the update...",
        "Transfer finished successful",
        "<font color=\"Green\">Update is successfully completed</font>",
    };
    // Comparing the whole list also catches repeated lines: the many chunks must give a single "in
    // progress" line.
    EXPECT_EQ(reports->texts(), expected);
    EXPECT_FALSE(thread->failed());
    EXPECT_EQ(deviceFile("UserSet1"), content);

    // Progress rises with the chunks, shows busy while the device works and
    // ends at 100.
    ASSERT_FALSE(reports->progress.isEmpty());
    EXPECT_EQ(reports->progress.last(), 100);
    EXPECT_TRUE(reports->progress.contains(-1));
    // Only the part before the first busy mark has to rise, since -1 would break the order. Equal
    // neighbours are allowed.
    const int busy = reports->progress.indexOf(-1);
    for (int i = 1; i < busy; ++i)
        EXPECT_LE(reports->progress[i - 1], reports->progress[i]);
    // An update gives a single report, true at its end; a download gives two, false and then true.
    EXPECT_EQ(reports->gui, QList<bool>{true});
}

TEST_F(MemoryMapThreadTest, StoppedUpdateEndsWithTheCancelLineAndFails)
{
    deviceJson = "\"fileAccessBufferSize\": 16";
    open();
    writeBytes(workFile("user.bin"), toolstest::pattern(400));
    start();
    MemoryMapThread* t = thread.get();
    // The direct connection runs the lambda on the worker, inside the emit, so the stop request is
    // set while the transfer is under way. A queued call could come after the last chunk.
    QObject::connect(
        t, &MemoryMapThread::appendInfoBoxText, t,
        [t](QString s) {
            if (s.contains("Data transfer in progress"))
                t->setStopUpdate(false);
        },
        Qt::DirectConnection);

    update(workFile("user.bin"), "UserSet1");
    ASSERT_TRUE(waitUntil([&] { return reports->has("canceled by user"); }));
    const QStringList texts = reports->texts();
    // indexOf() gives -1 for a missing line, which the next check turns into a failure that prints
    // the lines received.
    const int error = texts.indexOf("Transfer finished with error");
    ASSERT_GE(error, 0) << texts.join('\n').toStdString();
    // Nothing but the cancel line may follow the error, so the advice to restore the firmware,
    // shown for other failures, must not appear.
    EXPECT_EQ(texts.mid(error + 1),
              QStringList{"<font color=\"Red\">Update of [UserSet1] failed. Process was canceled by user.</font>"});
    // The result line can arrive before the worker has cleared its updating state, so that is
    // waited for separately.
    EXPECT_TRUE(waitUntil([&] { return !thread->isUpdating(); }));
    EXPECT_TRUE(thread->failed());
    ASSERT_TRUE(waitUntil([&] { return !reports->gui.isEmpty(); }));
    EXPECT_EQ(reports->progress.last(), 100);
}

TEST_F(MemoryMapThreadTest, FailedUpdateOfAMissingFileAsksToRestoreTheFirmware)
{
    open();
    start();
    update(workFile("missing.bin"), "UserSet1");
    ASSERT_TRUE(waitUntil([&] { return !reports->gui.isEmpty(); }));
    EXPECT_TRUE(reports->lines.last().contains(
        "<font color=\"Red\">Update of [UserSet1] failed. Please try to restore the previous FW and avoid direct "
        "power-off!</font>"));
    EXPECT_TRUE(thread->failed());
    // A new start clears the failure.
    thread->reset();
    // The arrow matters in the call above: it is the thread object's own reset(), whereas
    // thread.reset() would destroy the object.
    EXPECT_FALSE(thread->failed());
}

TEST_F(MemoryMapThreadTest, DownloadOfAFileTheCameraDoesNotOfferFails)
{
    open();
    start();
    download(workFile("out.bin"), "NoSuchFile", true);
    // The first report switches the controls off and the second switches them on again, so two
    // reports mark the end of a download, failed or not.
    ASSERT_TRUE(waitUntil([&] { return reports->gui.size() == 2; }));
    EXPECT_EQ(reports->gui, (QList<bool>{false, true}));
    EXPECT_EQ(reports->progress.last(), 0);
    EXPECT_TRUE(reports->lines.last().endsWith(
        "<font color=\"Red\">downloadFileFromCamera returns that filesize is unknown. </font>"));
    EXPECT_FALSE(QFile::exists(workFile("out.bin")));
    EXPECT_FALSE(thread->failed()); // a download leaves the update state alone
}

TEST_F(MemoryMapThreadTest, DownloadComparesTheChecksumOnlyWhenAsked)
{
    open();
    const QByteArray content = toolstest::pattern(300, 7);
    setDeviceFile("UserData", content);
    // The switch makes the checksum wrong for both downloads below, so the checksum argument alone
    // decides their different results.
    ASSERT_EQ(setSwitch("fileWrongChecksum", 1), 0);
    start();

    download(workFile("checked.dump"), "UserData", true);
    ASSERT_TRUE(waitUntil([&] { return reports->gui.size() == 2; }));
    // A checksum mismatch ends with the same message as an unknown file, and no local file is left
    // behind.
    EXPECT_TRUE(reports->lines.last().contains("filesize is unknown"));
    EXPECT_FALSE(QFile::exists(workFile("checked.dump")));

    download(workFile("unchecked.dump"), "UserData", false);
    // The list is not cleared between the downloads: two reports from the first and two from the
    // second make 4.
    ASSERT_TRUE(waitUntil([&] { return reports->gui.size() == 4; }));
    EXPECT_TRUE(reports->lines.last().contains("Download file process is successful completed."));
    EXPECT_EQ(reports->progress.last(), 100);
    EXPECT_EQ(readBytes(workFile("unchecked.dump")), content);
}

TEST_F(MemoryMapThreadTest, DownloadAndUpdateRequestsKeepTheirOwnFiles)
{
    open();
    // The contents differ in length and pattern, so a mix-up of the two requests would show in the
    // comparisons below.
    const QByteArray onDevice = toolstest::pattern(100, 3);
    const QByteArray local = toolstest::pattern(120, 4);
    setDeviceFile("UserData", onDevice);
    writeBytes(workFile("new.bin"), local);
    // Both requests wait for the same poll: the download is served first and
    // must not take the update's files, nor the update the download's.
    thread = std::make_unique<MemoryMapThread>();
    reports = std::make_unique<Reports>(thread.get());
    update(workFile("new.bin"), "UserSet1");
    download(workFile("saved.dump"), "UserData", true);
    thread->start();
    // The download contributes two reports and the update one, so the third means that both are
    // done.
    ASSERT_TRUE(waitUntil([&] { return reports->gui.size() == 3; }));
    EXPECT_EQ(readBytes(workFile("saved.dump")), onDevice);
    EXPECT_EQ(readBytes(workFile("new.bin")), local);
    EXPECT_EQ(deviceFile("UserSet1"), local);
}

TEST_F(MemoryMapThreadTest, KilledThreadEndsWhenIdleAndAfterTheTransferInHand)
{
    deviceJson = "\"fileAccessBufferSize\": 16";
    open();
    start();
    // No request is pending here, so this shows that the idle loop notices the kill by itself.
    thread->killMemoryMapThread();
    ASSERT_TRUE(waitUntil([&] { return reports->finished; }));

    // Killed during a transfer: the transfer finishes with its result line.
    writeBytes(workFile("user.bin"), toolstest::pattern(200));
    start();
    MemoryMapThread* t = thread.get();
    // Runs on the worker at the first line of the update, so the kill is certain to fall within
    // the transfer.
    QObject::connect(
        t, &MemoryMapThread::appendInfoBoxText, t,
        [t](QString s) {
            if (s.contains("Started update"))
                t->killMemoryMapThread();
        },
        Qt::DirectConnection);
    update(workFile("user.bin"), "UserSet1");
    ASSERT_TRUE(waitUntil([&] { return reports->finished; }));
    // A kill is not a cancel: without setStopUpdate() the transfer in hand runs to its normal end.
    EXPECT_TRUE(reports->has("Update is successfully completed"));
    EXPECT_FALSE(thread->isUpdating());
}

TEST_F(MemoryMapThreadTest, ProgressReportsAreTurnedIntoLinesAndPercent)
{
    MemoryMapThread t; // not started: the reports are handled on this thread
    Reports r(&t);
    // Feeds one report straight into the handler. The braces zero the fields of info that are not
    // set here.
    auto report = [&t](uint64_t total, uint64_t done, KYR::kyrMemTransferStatus status, const char* text) {
        KYR::kyrMemTransferInfo info{};
        info.totalBytes = total;
        info.transferredBytes = done;
        info.status = status;
        info.message = text;
        t.onMemTransferUpdate(info);
    };
    report(0, 0, KYR::KYR_MEMTRANSFER_STARTING, "starting");
    report(3, 1, KYR::KYR_MEMTRANSFER_IN_PROGRESS, "moving");
    report(3, 2, KYR::KYR_MEMTRANSFER_IN_PROGRESS, "moving");
    report(3, 3, KYR::KYR_MEMTRANSFER_IN_PROGRESS, "moved");
    report(3, 3, KYR::KYR_MEMTRANSFER_WAITING_FOR_DEVICE, "moving");
    report(3, 3, KYR::KYR_MEMTRANSFER_IN_PROGRESS, nullptr);
    QCoreApplication::processEvents();
    // A text gives a line only when it differs from the one before: the second "moving" is
    // dropped, but the one after "moved" appears again. The null message adds no line.
    EXPECT_EQ(r.texts(), (QStringList{"starting", "moving", "moved", "moving"}));
    // Percentages are cut, not rounded: 1 of 3 gives 33 and 2 of 3 gives 66. The opening report
    // with a total of 0 gives no percentage, and waiting for the device gives -1.
    EXPECT_EQ(r.progress, (QList<int>{33, 66, 100, -1, 100}));
}

} // namespace
