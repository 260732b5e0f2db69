// Discovery on a worker thread: its states, failures and exceptions, and the
// relay that carries every report into the GUI thread as a private copy.
#include "dialogs/discoveryBackground.h"
#include "dialogs/discoveryMetaTypes.h"

#include "DialogTestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <stdexcept>

using namespace DialogTest;

namespace {

// What the stand-in for the SDK's discovery does.
enum class Behaviour { WaitForRelease, Report, Fail, ThrowStd, ThrowOther };
// The tests hand DiscoveryBackground a plain function pointer, which cannot capture anything, so
// the fake is steered through globals. The first three are atomic because the test thread and the
// worker touch them at the same time.
std::atomic<Behaviour> g_behaviour{Behaviour::Report};
std::atomic<bool> g_release{false};
std::atomic<int> g_calls{0};
// Not atomic, unlike the three above: the worker writes both before it reports or returns, and a
// test may read them only after a delivered report or waitFinished().
std::string g_paths;
uint64_t g_timeout = 0;

KYR::kyrErr fakeDiscover(KYR::kyrDiscoveryInfo* info, uint64_t timeout, KYR::kyrDiscoveryInfoCallbackFunc callback,
                         const char* paths, bool exclusive)
{
    // Counted before anything else, so a start() that was refused shows up as a count that did not
    // move.
    ++g_calls;
    g_paths = paths;
    g_timeout = timeout;
    EXPECT_FALSE(exclusive);
    switch (g_behaviour.load()) {
    case Behaviour::WaitForRelease:
        // A test that picks this behaviour must set g_release sooner or later, or waiting for the
        // worker blocks for good.
        while (!g_release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return KYR::KYR_SUCCESS;
    case Behaviour::Report: {
        auto report = std::make_unique<KYR::kyrDiscoveryInfo>();
        std::memset(report.get(), 0, sizeof(KYR::kyrDiscoveryInfo));
        // Gives 5.0 and 37.9 with running true and no device, then 100.0 with running false and
        // one device. The serial number is written even while the count is 0, so every report
        // carries text that can be checked.
        for (double progress : {5.0, 37.9, 100.0}) {
            report->progress = progress;
            report->running = progress < 100.0;
            report->deviceCount = progress < 100.0 ? 0 : 1;
            std::strcpy(report->devices[0].serialNumber, "SN1");
            callback(report.get());
            // Runs as soon as the callback returns, long before a queued slot has to look at the
            // data. A relay that passed the pointer on would deliver these bytes instead of the
            // progress and serial number.
            std::memset(report.get(), 0xAB, sizeof(KYR::kyrDiscoveryInfo)); // the SDK reuses its record
        }
        return KYR::KYR_SUCCESS;
    }
    case Behaviour::Fail:
        return KYR::KYR_ERR_NOT_INITIALIZED;
    case Behaviour::ThrowStd:
        throw std::runtime_error("producer went away");
    case Behaviour::ThrowOther:
        // An int does not derive from std::exception, so only a catch-all handler can take it.
        throw 42;
    }
    return KYR::KYR_SUCCESS;
}

class DiscoveryBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Queued signals store their arguments through Qt's meta type system, so the SDK types are
        // registered before a test connects.
        registerDiscoveryMetaTypes();
        // The log is shared by all tests; an old line would satisfy a later contains().
        // g_behaviour is not reset here, so each test that starts a discovery sets it first.
        Log::instance().clear();
        g_release = false;
        g_calls = 0;
    }
    // Waits until the discovery call has returned on the worker thread.
    static bool waitUntilIdle(const DiscoveryBackground& background)
    {
        // qWaitFor keeps processing events while it polls and gives up with false after ten
        // seconds. Idle means only that the call has returned: start() stays refused until
        // waitFinished().
        return QTest::qWaitFor([&] { return !background.isDiscoveryRunning(); }, 10000);
    }
};

// Walks through the states in order: start accepted, refused while running, refused when finished
// but not yet waited for, accepted again after waitFinished().
TEST_F(DiscoveryBackgroundTest, OneWorkerAtATimeUntilItWasWaitedFor)
{
    g_behaviour = Behaviour::WaitForRelease;
    DiscoveryBackground background(&fakeDiscover);

    background.waitFinished(); // nothing started: returns at once
    ASSERT_TRUE(background.start(400, &discovery_callback_func_signal, "/a:/b/p.cti:"));
    EXPECT_TRUE(background.isDiscoveryRunning());
    EXPECT_FALSE(background.start(400, &discovery_callback_func_signal, ""));

    g_release = true;
    ASSERT_TRUE(waitUntilIdle(background));
    EXPECT_FALSE(background.start(400, &discovery_callback_func_signal, "")); // finished, not yet waited for
    background.waitFinished();
    // g_release is still true, so this run returns at once. The timeout of 800 tells it apart from
    // the refused calls, which used 400.
    EXPECT_TRUE(background.start(800, &discovery_callback_func_signal, ""));
    background.waitFinished();

    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(g_timeout, 800u);
}

TEST_F(DiscoveryBackgroundTest, ReportsReachTheGuiThreadInOrderAsPrivateCopies)
{
    g_behaviour = Behaviour::Report;
    QList<std::pair<int, KYR::kyrDiscoveryInfo>> received;
    QObject receiver;
    // The receiver as context makes the lambda run in its thread, the GUI thread, and cuts the
    // connection when it is destroyed. It is declared after the list the lambda fills, so it goes
    // first.
    QObject::connect(&s_progressUpdater, &ProgressSignal::sendUpdateProgress, &receiver,
                     [&](KYR::kyrErr error, KYR::kyrDiscoveryInfo info) {
                         EXPECT_EQ(QThread::currentThread(), qApp->thread());
                         received.append({error, info});
                     },
                     Qt::QueuedConnection);

    DiscoveryBackground background(&fakeDiscover);
    ASSERT_TRUE(background.start(400, &discovery_callback_func_signal, "/x:"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 10000));
    EXPECT_EQ(g_paths, "/x:");

    const double expected[] = {5.0, 37.9, 100.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].first, 0);
        EXPECT_DOUBLE_EQ(received[i].second.progress, expected[i]);
        EXPECT_EQ(received[i].second.running, i < 2);
        EXPECT_STREQ(received[i].second.devices[0].serialNumber, "SN1");
    }
    EXPECT_EQ(received[2].second.deviceCount, 1u);
}

TEST_F(DiscoveryBackgroundTest, TheRelayCopiesAllSixteenSlots)
{
    auto source = std::make_unique<KYR::kyrDiscoveryInfo>();
    std::memset(source.get(), 0, sizeof(KYR::kyrDiscoveryInfo));
    source->deviceCount = 16;
    std::strcpy(source->devices[15].deviceId, "last");

    std::unique_ptr<KYR::kyrDiscoveryInfo> seen;
    // Starts at a value the relay should not send, so the 0 expected below must come from a
    // delivery.
    int code = -1;
    QObject receiver;
    QObject::connect(&s_progressUpdater, &ProgressSignal::sendUpdateProgress, &receiver,
                     [&](KYR::kyrErr error, KYR::kyrDiscoveryInfo info) {
                         code = error;
                         seen = std::make_unique<KYR::kyrDiscoveryInfo>(info);
                     },
                     Qt::QueuedConnection);
    // Called on the GUI thread itself. The connection is queued, so the lambda runs inside
    // qWaitFor, after the source was changed to "changed"; "last" can then come only from a copy
    // made during this call.
    discovery_callback_func_signal(source.get());
    std::strcpy(source->devices[15].deviceId, "changed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen != nullptr; }, 10000));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen->deviceCount, 16u);
    EXPECT_STREQ(seen->devices[15].deviceId, "last");
}

TEST_F(DiscoveryBackgroundTest, FailuresAndExceptionsAreLoggedAndEndTheDiscoveryWithAnErrorReport)
{
    struct Case {
        Behaviour behaviour;
        std::string logged;
        int code;
    };
    const Case cases[] = {
        {Behaviour::Fail, "Background discovery did not succeed!", KYR::KYR_ERR_NOT_INITIALIZED},
        {Behaviour::ThrowStd, "Discover devices failed with an exception! Error: producer went away",
         KYR::KYR_ERR_UNKNOWN},
        {Behaviour::ThrowOther, "Discover devices failed with an exception! Error: Unknown Exception",
         KYR::KYR_ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        g_behaviour = c.behaviour;
        Log::instance().clear();
        QList<std::pair<int, bool>> reports;
        QObject receiver;
        QObject::connect(&s_progressUpdater, &ProgressSignal::sendUpdateProgress, &receiver,
                         [&](KYR::kyrErr error, KYR::kyrDiscoveryInfo info) { reports.append({error, info.running}); },
                         Qt::QueuedConnection);

        DiscoveryBackground background(&fakeDiscover);
        ASSERT_TRUE(background.start(400, &discovery_callback_func_signal, ""));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 10000));
        // The report must not overtake the state: once the GUI thread sees the error, the
        // discovery already counts as ended.
        EXPECT_FALSE(background.isDiscoveryRunning());
        // The fake calls no callback in these three cases, so the report comes from
        // DiscoveryBackground itself.
        EXPECT_EQ(reports.first(), std::make_pair(c.code, false));
        EXPECT_TRUE(Log::instance().contains(c.logged)) << Log::instance().text();
        background.waitFinished();
        // A failed run does not block the next one. The background is destroyed at the end of the
        // loop body and waits for this second run, so its log lines are written before the next
        // case clears the log.
        EXPECT_TRUE(background.start(400, &discovery_callback_func_signal, ""));
    }
}

TEST_F(DiscoveryBackgroundTest, DestroyingWaitsForTheRunningDiscovery)
{
    g_behaviour = Behaviour::WaitForRelease;
    auto background = std::make_unique<DiscoveryBackground>(&fakeDiscover);
    ASSERT_TRUE(background->start(400, &discovery_callback_func_signal, ""));
    // Releases the worker 50 ms later, while reset() below is meant to be blocking. A destructor
    // that did not wait would normally return with g_release still false.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_release = true;
    });
    background.reset();
    EXPECT_TRUE(g_release.load());
    // Destroying a std::thread that is still joinable ends the program.
    releaser.join();
}

TEST_F(DiscoveryBackgroundTest, DefaultSearchPathsAreTheProgramFolderAndItsLibFolder)
{
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    EXPECT_EQ(getProcessLocation(), folder);
    // The two folders are joined by one colon with none at the end, and the second is not
    // normalised: for /opt/app the result is "/opt/app:/opt/app/../lib".
    EXPECT_EQ(getDefaultAdditionalSearchPaths(), folder + ":" + folder + "/../lib");
}

} // namespace
