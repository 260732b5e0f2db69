// The recording functions of the recording producer, present and missing,
// and the temporary feature override guard.
#include "DiscoverySupport.h"

#include "acquisition/LocalParameterSetAndReset.h"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include <stdexcept>

using namespace disctest;
using namespace KYR;

namespace {

// Collects the messages of the "TLProxy" log category.
class ProxyCapture : public log4cpp::AppenderSkeleton {
public:
    ProxyCapture() : log4cpp::AppenderSkeleton("discovery-test") {}
    void close() override {}
    // No layout is needed because _append keeps the bare message text and formats nothing.
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout*) override {}
    size_t count(const std::string& part)
    {
        // The same mutex guards appending, so messages may arrive from another thread while the
        // test counts.
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count_if(m_messages.begin(), m_messages.end(),
                             [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(event.message);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// Installs a one-camera producer in a folder named after the serial and opens that camera. Several
// producers can thus share one TempDir as long as their serials differ. `source` selects the
// library that is copied in, by default the full simulator.
kyrHandle openOn(const TempDir& dir, const std::string& file, const std::string& tlId, const std::string& serial,
                 const std::string& source = simulatorPath())
{
    const std::string folder = (fs::path(dir.path()) / serial).string();
    installProducer(folder, file, producerJson(tlId, {{Cam{"D", "Velmarinth", "M", serial}}}), source);
    return discoverAndOpen(folder, serial);
}

// The expected error for a producer's own negative code: the code is subtracted from 0xF1000000 in
// unsigned arithmetic, which wraps. For -1 that is 0xF1000000 - 0xFFFFFFFF = 0xF1000001, and for
// -4 it is 0xF1000004.
constexpr kyrErr custom(int32_t code)
{
    return static_cast<kyrErr>(static_cast<int32_t>(0xF1000000u - static_cast<uint32_t>(code)));
}

int64_t ackTimeout(kyrHandle device)
{
    int64_t value = -1;
    EXPECT_EQ(kyrGetFeatureInt(device, "GVCPAckTimeout", &value, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    return value;
}

} // namespace

TEST(Recording, MembersOnTheRecordingProducer)
{
    TempDir dir;
    initSdk();
    const kyrHandle device = openOn(dir, "selvane_producer.cti", "selvane_producer.cti", "REC");
    ASSERT_NE(device, 0u);
    // Checks the helper itself against a literal, since the expectations below rest on it.
    EXPECT_EQ(custom(-1), static_cast<kyrErr>(0xF1000001u));
    // Catalogue not open yet: the producer's -1, mapped.
    selvaneRecordData data{};
    EXPECT_EQ(kyrSelvaneGetRecordingData(device, 0, &data), custom(-1));
    selvaneRecordImage image{};
    EXPECT_EQ(kyrSelvaneReadRecording(device, &image), -1); // unmapped
    EXPECT_EQ(kyrSelvaneSetRGBConversionEnabled(device, true), KYR_SUCCESS);
    // A rate of 0 is refused with the producer's -4.
    EXPECT_EQ(kyrSelvaneSetFrameRate(device, 0), custom(-4));
    ASSERT_EQ(kyrSelvaneStartRecording(device), KYR_SUCCESS);
    ASSERT_EQ(kyrSelvaneStopRecording(device), KYR_SUCCESS);
    // The recording has already ended, so a second stop has nothing to stop.
    EXPECT_EQ(kyrSelvaneStopRecording(device), custom(-2));
    selvaneRecordsInfo info{};
    ASSERT_EQ(kyrSelvaneOpenRecordings(device, &info), KYR_SUCCESS);
    // One start and stop pair above made one recording.
    EXPECT_EQ(info.recordCount, 1u);
    EXPECT_GT(info.totalSpace, 0u);
    EXPECT_EQ(kyrSelvaneStartRecording(device), custom(-3)); // catalogue open
    selvaneRecordsInfo again{};
    ASSERT_EQ(kyrSelvaneGetRecordsInfo(device, &again), KYR_SUCCESS);
    EXPECT_EQ(again.recordCount, 1u);
    // With one recording, 0 is the only valid index. The -2 here is the same number as for the
    // second stop, so a code has meaning only together with the function that returned it.
    EXPECT_EQ(kyrSelvaneSelectRecording(device, 5), custom(-2));
    ASSERT_EQ(kyrSelvaneSelectRecording(device, 0), KYR_SUCCESS);
    EXPECT_EQ(kyrSelvaneReadRecording(device, &image), -2); // no frames were recorded
    EXPECT_EQ(kyrSelvaneClearAllRecordings(device), KYR_SUCCESS);
    EXPECT_EQ(kyrSelvaneCloseRecordings(device), KYR_SUCCESS);
    EXPECT_EQ(kyrSelvaneFreeRecordImage(device, nullptr), custom(-4));
    // The calls above failed in the producer, not for want of one, so the warning must not appear.
    EXPECT_FALSE(LogCapture::has("Selvane recording feature is not available!"));
    (void)kyrSelvaneIsRecordingAvailable(device);
}

TEST(Recording, OtherProducersAnswerNotAvailable)
{
    TempDir dir;
    initSdk();
    const kyrHandle device = openOn(dir, "plain.cti", "plain.cti", "PLAIN");
    ASSERT_NE(device, 0u);
    LogCapture::clear();
    selvaneRecordsInfo info{};
    selvaneRecordData data{};
    selvaneRecordImage image{};
    // All twelve calls sit in one list, so the warning count below can be compared with its size:
    // one warning for each refused call.
    const std::vector<kyrErr> results = {
        kyrSelvaneStartRecording(device),        kyrSelvaneStopRecording(device),
        kyrSelvaneOpenRecordings(device, &info), kyrSelvaneCloseRecordings(device),
        kyrSelvaneClearAllRecordings(device),    kyrSelvaneGetRecordsInfo(device, &info),
        kyrSelvaneGetRecordingData(device, 0, &data), kyrSelvaneSelectRecording(device, 0),
        kyrSelvaneFreeRecordImage(device, &image),    kyrSelvaneSetFrameRate(device, 30),
        kyrSelvaneSetRGBConversionEnabled(device, false), kyrSelvaneReadRecording(device, &image),
    };
    for (kyrErr r : results) {
        EXPECT_EQ(r, KYR_ERR_SYSTEM_NOT_AVAILABLE);
    }
    EXPECT_EQ(LogCapture::count("Selvane recording feature is not available!"), results.size());
    LogCapture::clear();
    // Asking whether recording is available is a plain question: it answers false without logging
    // the warning the other functions give.
    EXPECT_FALSE(kyrSelvaneIsRecordingAvailable(device));
    EXPECT_FALSE(LogCapture::has("Selvane"));
    // An unknown handle gets the same answer as a device on another producer, not a "not found"
    // error.
    EXPECT_EQ(kyrSelvaneStartRecording(987654), KYR_ERR_SYSTEM_NOT_AVAILABLE);
}

TEST(Recording, ProducerWithoutOneFunction)
{
    TempDir dir;
    ProxyCapture capture;
    initSdk();
    // The file carries the recording producer's name but comes from a build that lacks the frame
    // rate function. The camera still has to open.
    const kyrHandle device = openOn(dir, "selvane_producer.cti", "selvane_producer.cti", "REC2",
                                    simulatorNoFrameRatePath());
    ASSERT_NE(device, 0u);
    // Added only after the open, so that messages from binding during the open are not counted.
    // Passing by reference leaves ownership with the test.
    log4cpp::Category::getInstance("TLProxy").addAppender(capture);
    EXPECT_EQ(kyrSelvaneSetFrameRate(device, 30), KYR_ERR_FUNCTION_NOT_AVAILABLE);
    EXPECT_TRUE(LogCapture::has("Function not available in TL!"));
    // Every call binds anew and names the missing function again.
    EXPECT_EQ(kyrSelvaneStartRecording(device), KYR_SUCCESS);
    EXPECT_EQ(kyrSelvaneStopRecording(device), KYR_SUCCESS);
    // Three calls were made since the appender was added: one to set the rate, one to start and
    // one to stop. The latter two succeed, yet each still reports the missing function.
    EXPECT_EQ(capture.count("selvaneSetFrameRate not exported."), 3u);
    // The appender is a local object, so it has to leave the category before it goes out of scope.
    // An ASSERT added between the two calls could return early and leave the category pointing at
    // it.
    log4cpp::Category::getInstance("TLProxy").removeAppender(&capture);
}

TEST(Guard, SetsClampsAndRestoresPerProducer)
{
    TempDir dir;
    initSdk();
    const kyrHandle s2i = openOn(dir, "gevtls2i.cti", "gevtls2i.cti", "S2I");
    const kyrHandle kithara = openOn(dir, "kithara.cti", "kithara.cti", "KIT");
    const kyrHandle plain = openOn(dir, "plain.cti", "plain.cti", "PLAIN");
    ASSERT_NE(s2i, 0u);
    ASSERT_NE(kithara, 0u);
    ASSERT_NE(plain, 0u);
    // The plain producer has no entry, so a guard on its device must do nothing.
    const std::map<KnownTL, int64_t> table = {{S2i, 2000}, {Kithara, 5000}};
    for (kyrHandle device : {s2i, kithara}) {
        // 700 differs from both table values, so the guard's change and its undoing can each be
        // seen. Without it the s2i device would already stand at 2000 from its open.
        ASSERT_EQ(kyrSetFeatureInt(device, "GVCPAckTimeout", 700, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    }
    {
        // Each guard looks up its device's producer in the table, remembers the present value and
        // writes the new one; leaving the scope writes the old one back.
        LocalParameterSetAndReset<int64_t> a(s2i, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE, table);
        LocalParameterSetAndReset<int64_t> b(kithara, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE, table);
        LocalParameterSetAndReset<int64_t> c(plain, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE, table);
        EXPECT_EQ(ackTimeout(s2i), 2000);
        EXPECT_EQ(ackTimeout(kithara), 5000);
        EXPECT_EQ(ackTimeout(plain), 500);
        EXPECT_TRUE(a.changed());
        EXPECT_EQ(a.previousValue(), 700);
        EXPECT_FALSE(c.changed());
    }
    EXPECT_EQ(ackTimeout(s2i), 700);
    EXPECT_EQ(ackTimeout(kithara), 700);
    // The whole log is searched, so this also rules out a write of the unchanged value when the
    // guard was undone.
    EXPECT_EQ(simWriteLog("plain", "PLAIN").find("GVCPAckTimeout"), std::string::npos);

    // Clamped into [500, 10000]; two guards undone in reverse order, also
    // when the scope is left by an exception.
    const size_t before = simWriteLog("gevtls2i", "S2I").size();
    try {
        // The first guard remembers 700 and writes 10000 for 20000; the second remembers 10000 and
        // writes 500 for 100. The exception destroys them in reverse, so 10000 is written back
        // first and then 700.
        LocalParameterSetAndReset<int64_t> high(s2i, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE, {{S2i, 20000}});
        LocalParameterSetAndReset<int64_t> low(s2i, "GVCPAckTimeout", KYR_LOCAL_DEVICE_MODULE, {{S2i, 100}});
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    // The exact text checks the order as well as the values. Undone the other way round, the
    // feature would be left at 10000.
    EXPECT_EQ(simWriteLog("gevtls2i", "S2I").substr(before),
              "GVCPAckTimeout=10000\nGVCPAckTimeout=500\nGVCPAckTimeout=10000\nGVCPAckTimeout=700\n");

    // A feature that cannot be read is neither written nor restored.
    const size_t settled = simWriteLog("gevtls2i", "S2I").size();
    {
        LocalParameterSetAndReset<int64_t> missing(s2i, "NoSuchTimeout", KYR_LOCAL_DEVICE_MODULE, table);
        EXPECT_FALSE(missing.changed());
    }
    // Compared after the scope has ended, so a write by the guard's destructor would show as well
    // as one by its constructor.
    EXPECT_EQ(simWriteLog("gevtls2i", "S2I").size(), settled);
}
