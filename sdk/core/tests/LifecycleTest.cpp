/*
 * Checks the library's life cycle calls and the path of a log record from the logging macros to
 * the callback a host passes to kyrInit. The callback finds its Capture through the user pointer
 * and appends level and text there; the tests then compare what arrived. Two captures stand for
 * two registrations, which shows which one a record went to after a second kyrInit or after a
 * close and a new start.
 */
#include "kyrLibrary.h"

#include "core/GlobalState.h"
#include "core/Log.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace KYR;

// Each test runs in its own process: the logger and the initialised flag are
// process-wide.
namespace {

// What one registered callback received. The mutex guards the records, while the two atomics
// detect calls that run at the same time: inside counts the calls in progress, and overlapped
// stays true once it has been set.
struct Capture {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> records;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

// At namespace scope because several tests end without kyrClose, so the library may still hold
// these pointers after the test body has returned.
Capture g_first;
Capture g_second;

void captureInto(kyrLogLevel level, const char* text, kyrLogUserData* user)
{
    auto* capture = reinterpret_cast<Capture*>(user);
    // Counted before the mutex is taken, since the mutex would otherwise hide an overlap. The
    // first call sees 0; one that enters before it leaves sees 1 and sets the flag.
    if (capture->inside.fetch_add(1) != 0) {
        capture->overlapped = true;
    }
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        // The text is copied into a string, so the record does not depend on how long the library
        // keeps its buffer.
        capture->records.emplace_back(level, text);
    }
    capture->inside.fetch_sub(1);
}

kyrLogUserData* userData(Capture& c)
{
    return reinterpret_cast<kyrLogUserData*>(&c);
}

// Counts records whose whole text matches, not those that merely contain it. It reads without the
// lock, so no other thread may be logging meanwhile.
int countText(Capture& c, const std::string& text)
{
    int n = 0;
    for (const auto& r : c.records) {
        n += r.second == text ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(Lifecycle, NotInitialisedGate)
{
    EXPECT_FALSE(g_isInitialized.load());
    EXPECT_EQ(kyrClose(), KYR_ERR_NOT_INITIALIZED);
    EXPECT_EQ(kyrReset(), KYR_ERR_NOT_INITIALIZED);

    uint32_t minor = 0;
    // Each output pointer may be null when the caller does not want that part, and the call needs
    // no kyrInit.
    EXPECT_EQ(kyrGetLibraryVersion(nullptr, &minor, nullptr), KYR_SUCCESS);
    EXPECT_EQ(minor, 16u);
    char text[50];
    EXPECT_EQ(kyrGetErrorDescription(KYR_ERR_NOT_INITIALIZED, text, sizeof(text)), KYR_SUCCESS);
    EXPECT_STREQ(text, "NotInitialized");

    // The switches work before kyrInit and survive the life cycle.
    EXPECT_EQ(kyrSetIgnoreSubnetEnabled(true), KYR_SUCCESS);
    EXPECT_EQ(kyrInit(KYR_LOG_VERBOSE, nullptr, nullptr), KYR_SUCCESS);
    EXPECT_TRUE(g_isInitialized.load());
    EXPECT_EQ(kyrReset(), KYR_SUCCESS);
    EXPECT_TRUE(g_isInitialized.load());
    EXPECT_EQ(kyrClose(), KYR_SUCCESS);
    EXPECT_EQ(kyrClose(), KYR_ERR_NOT_INITIALIZED);
    EXPECT_FALSE(g_isInitialized.load());
    EXPECT_TRUE(GlobalState::getInstance()->isIgnoreSubnetEnabled());
    EXPECT_EQ(kyrRegisterDebugExceptionHandler(), KYR_SUCCESS);

    // The starting value 9 differs from both expected numbers, so the checks pass only if the call
    // really wrote them.
    uint32_t major = 9, patch = 9;
    kyrGetLibraryVersion(&major, &minor, &patch);
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(patch, 4u);
}

TEST(Lifecycle, SecondInitKeepsFirstCallbackAndBannerOnce)
{
    ASSERT_EQ(kyrInit(KYR_LOG_DEBUG, captureInto, userData(g_first)), KYR_SUCCESS);
    ASSERT_EQ(kyrInit(KYR_LOG_ERROR, captureInto, userData(g_second)), KYR_SUCCESS);
    // An info record would be dropped at error level; its arrival at the first callback shows that
    // the second kyrInit, though successful, changed neither callback nor level.
    KLOG_INFO << "after second init";
    EXPECT_EQ(countText(g_first, "=== Velmarinth GenTL consumer library initialization ==="), 1);
    EXPECT_EQ(countText(g_first, "Version: 0.16.4"), 1);
    EXPECT_EQ(countText(g_first, "after second init"), 1);
    EXPECT_TRUE(g_second.records.empty());
}

TEST(Logging, LevelsReachTheCallback)
{
    ASSERT_EQ(kyrInit(KYR_LOG_DEBUG, captureInto, userData(g_first)), KYR_SUCCESS);
    // Drops what kyrInit itself logged, so the whole list can be compared below.
    g_first.records.clear();
    KLOG_VERBOSE << "verbose";
    KLOG_DEBUG << "debug";
    KLOG_INFO << "info";
    KLOG_WARNING << "warning";
    KLOG_ERROR << "error";
    KLOG_FATAL << "fatal";
    // Six records go in and five come out: verbose lies below the debug level, and fatal has no
    // host level of its own, so it arrives as an error, 1.
    const std::vector<std::pair<int, std::string>> expected = {
        {8, "debug"}, {4, "info"}, {2, "warning"}, {1, "error"}, {1, "fatal"}};
    EXPECT_EQ(g_first.records, expected);
}

// A node of a camera's description that cannot be used is reported to the
// host with its reason; the rest of the description loads.
TEST(Logging, TheNodeMapEnginesRecordsReachTheCallback)
{
    ASSERT_EQ(kyrInit(KYR_LOG_WARNING, captureInto, userData(g_first)), KYR_SUCCESS);
    g_first.records.clear();
    const std::string xml =
        "<RegisterDescription ModelName=\"M\" VendorName=\"V\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\""
        " SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\""
        " SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\">"
        "<Integer Name=\"Broken\"><Value>12abc</Value></Integer><Integer Name=\"Fine\"><Value>7</Value></Integer>"
        "</RegisterDescription>";
    GenApi::CNodeMapFactory factory(xml, GenApi::CacheUsage_Ignore, false);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device", true));
    // The unusable neighbour must not keep this node from loading with its value.
    EXPECT_EQ(GenApi::CIntegerPtr(map->GetNode("Fine"))->GetValue(), 7);
    std::lock_guard<std::mutex> lock(g_first.mutex);
    ASSERT_EQ(g_first.records.size(), 1u);
    EXPECT_EQ(g_first.records[0].first, KYR_LOG_WARNING);
    EXPECT_NE(g_first.records[0].second.find("<Value> holds no integer: '12abc' in node 'Broken'"), std::string::npos)
        << g_first.records[0].second;
}

TEST(Logging, HostLoggerKeepsItsLevel)
{
    // The host created the process logger at warning level before kyrInit.
    auto host = std::make_shared<spdlog::logger>(KYR_PROCESS_LOGGER);
    host->set_level(spdlog::level::warn);
    spdlog::register_logger(host);

    ASSERT_EQ(kyrInit(KYR_LOG_VERBOSE, captureInto, userData(g_first)), KYR_SUCCESS);
    KLOG_INFO << "info";
    KLOG_WARNING << "warning";
    // kyrInit asked for verbose, but the host's warning level stays in force and filters out the
    // banner as well as the info record.
    EXPECT_EQ(countText(g_first, "=== Velmarinth GenTL consumer library initialization ==="), 0);
    EXPECT_EQ(countText(g_first, "info"), 0);
    EXPECT_EQ(countText(g_first, "warning"), 1);
    EXPECT_EQ(host->sinks().size(), 1u); // only the callback was added
}

TEST(Logging, UnknownLevelMeansWarning)
{
    // 3 is no defined level: it falls between warning, 2, and info, 4, and is not read as a
    // combination of 1 and 2.
    ASSERT_EQ(kyrInit(static_cast<kyrLogLevel>(3), captureInto, userData(g_first)), KYR_SUCCESS);
    EXPECT_EQ(Logger::processLogger()->level(), spdlog::level::warn);
    EXPECT_EQ(Logger::convertLogLevel(static_cast<kyrLogLevel>(17)), Severity::warning);
    EXPECT_EQ(Logger::convertLogLevel(Severity::fatal), KYR_LOG_ERROR);
}

TEST(Logging, NoRecordReachesTheHostAfterClose)
{
    ASSERT_EQ(kyrInit(KYR_LOG_VERBOSE, captureInto, userData(g_first)), KYR_SUCCESS);
    ASSERT_EQ(kyrClose(), KYR_SUCCESS);
    // Taken after the close, so records written during the close itself do not disturb the
    // comparison.
    const size_t before = g_first.records.size();
    KLOG_ERROR << "after close";
    EXPECT_EQ(g_first.records.size(), before);

    // A new kyrInit attaches its callback; every record arrives exactly once.
    ASSERT_EQ(kyrInit(KYR_LOG_VERBOSE, captureInto, userData(g_second)), KYR_SUCCESS);
    KLOG_ERROR << "once";
    EXPECT_EQ(countText(g_second, "once"), 1);
    // The banner appears again because the close ended the earlier initialisation; a second
    // kyrInit without a close does not repeat it.
    EXPECT_EQ(countText(g_second, "=== Velmarinth GenTL consumer library initialization ==="), 1);
    EXPECT_EQ(countText(g_first, "once"), 0);
}

TEST(Logging, NullCallbackThenCallback)
{
    ASSERT_EQ(kyrInit(KYR_LOG_VERBOSE, nullptr, nullptr), KYR_SUCCESS);
    KLOG_ERROR << "nobody hears this";
    ASSERT_EQ(kyrClose(), KYR_SUCCESS);
    ASSERT_EQ(kyrInit(KYR_LOG_VERBOSE, captureInto, userData(g_first)), KYR_SUCCESS);
    KLOG_ERROR << "heard";
    EXPECT_EQ(countText(g_first, "heard"), 1);
    // Records logged while no callback was set are not kept for one that is attached later.
    EXPECT_EQ(countText(g_first, "nobody hears this"), 0);
}

TEST(Logging, CallbackCallsNeverOverlap)
{
    ASSERT_EQ(kyrInit(KYR_LOG_VERBOSE, captureInto, userData(g_first)), KYR_SUCCESS);
    g_first.records.clear();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                KLOG_INFO << "thread " << t << " record " << i;
            }
        });
    }
    // All threads have to finish before the records are read without the lock.
    for (auto& th : threads) th.join();
    EXPECT_FALSE(g_first.overlapped.load());
    // 4 threads with 200 records each give 800, provided the records of kyrInit were cleared
    // first.
    EXPECT_EQ(g_first.records.size(), 800u);
}
