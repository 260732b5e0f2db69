// Producer search: search paths, ignore list, filter, duplicates, folders
// that cannot be walked, and the producer path and information functions.
#include "DiscoverySupport.h"

using namespace disctest;
using namespace KYR;

namespace {

// Copies the singleton's current producer paths into plain strings, keeping their order, so a test
// can compare them by index with what the C functions return.
std::vector<std::string> locations()
{
    std::vector<std::string> out;
    for (const auto& p : TLDiscovery::getInstance().getTLLocations()) {
        out.push_back(p);
    }
    return out;
}

} // namespace

TEST(Search, SplitAndProducerNamePieces)
{
    // An empty piece between two separators is kept, but a trailing separator adds none: "a::b:"
    // gives three pieces, not four. Empty text gives no piece at all.
    EXPECT_EQ(Utils::splitString("a::b:", ':'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(Utils::splitString("", ':').empty());
    EXPECT_EQ(getNameUptoCti("/x/gevtls2i.cti.suffix"), "/x/gevtls2i.cti");
    // Identifiers without ".cti" are taken whole: a shared prefix is no match.
    EXPECT_EQ(getNameUptoCti("KYRSimA"), "KYRSimA");
    EXPECT_NE(getNameUptoCti("KYRSimA"), getNameUptoCti("KYRSimB"));
    // The ignore list compares whole names and minds the case, so "tlproxy.cti" and "TLProxy.cti2"
    // below are not on it.
    for (const char* name : {"TLProxy.cti", "TLSimu.cti"}) {
        EXPECT_TRUE(TLDiscovery::isOnProducerIgnoreList(name));
    }
    for (const char* name : {"", "tlproxy.cti", "TLProxy.cti2", "x.cti"}) {
        EXPECT_FALSE(TLDiscovery::isOnProducerIgnoreList(name));
    }
}

TEST(Search, UnsetVariableFindsNothingAndSaysWhy)
{
    // The environment belongs to the whole process, so the variable is removed before initSdk; no
    // discovery call follows that could search again.
    unsetenv("GENICAM_GENTL64_PATH");
    initSdk();
    // Starting at -1 shows that the 0 expected below was written by the call.
    int32_t count = -1;
    ASSERT_EQ(kyrGetNumberOfTLProducers(&count), KYR_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LogCapture::count("Error adjusting search path for TL. Maybe the environment"), 1u);
    // With no value to expand, the placeholder itself appears as the path in the record.
    EXPECT_TRUE(LogCapture::has("Path is not a directory: $(GENICAM_GENTL64_PATH)"));
    EXPECT_EQ(kyrGetNumberOfTLProducers(nullptr), KYR_ERR_INVALID_PARAMETER);
}

TEST(Search, FoldersIgnoreListExtensionsAndDuplicates)
{
    TempDir dir;
    const std::string a = dir.sub("a"), b = dir.sub("b"), c = dir.sub("c");
    // Only y.cti may be found here: two names are on the ignore list, "x.CTI" has the wrong case
    // and "notes.txt" the wrong extension. The content is no library, so the search has to go by
    // name without loading.
    for (const char* name : {"TLProxy.cti", "TLSimu.cti", "x.CTI", "y.cti", "notes.txt"}) {
        writeFile(a + "/" + name, "not a producer");
    }
    // Lies two levels below the listed folder, so finding z.cti shows that subfolders are walked.
    writeFile(b + "/deep/er/z.cti", "not a producer");
    writeFile(c + "/w.cti", "not a producer");
    // The same file through a link in another folder, a folder link (not
    // entered) and a link loop (its status cannot be read): listed once,
    // skipped, and logged.
    fs::create_symlink(a + "/y.cti", c + "/y-again.cti");
    fs::create_directory_symlink(b, c + "/linked-folder");
    fs::create_symlink(c + "/loop", c + "/loop");
    // Besides the three real folders, the list holds an empty entry, a missing folder and a second
    // mention of a; none of them may stop the search or add a duplicate.
    const std::string env = a + "::" + b + ":" + dir.path() + "/vanished:" + a + ":" + c;
    setenv("GENICAM_GENTL64_PATH", env.c_str(), 1);
    initSdk();

    const auto found = locations();
    std::vector<std::string> names;
    for (const auto& p : found) {
        names.push_back(fs::path(p).filename().string());
    }
    // Results follow the order of the variable's entries. Folder a comes before c, so the shared
    // file is listed as y.cti and not as y-again.cti.
    EXPECT_EQ(names, (std::vector<std::string>{"y.cti", "z.cti", "w.cti"}));
    EXPECT_TRUE(LogCapture::has("Path is not a directory: " + dir.path() + "/vanished"));
    EXPECT_TRUE(LogCapture::has("Cannot read the status of"));

    int32_t count = 0;
    ASSERT_EQ(kyrGetNumberOfTLProducers(&count), KYR_SUCCESS);
    ASSERT_EQ(count, 3);
    char path[512];
    // Indexes start at 0: with three producers, 1 is the second one and 3 is already out of range.
    ASSERT_EQ(kyrGetTLProducerPathByIndex(path, sizeof(path), 1), KYR_SUCCESS);
    EXPECT_EQ(std::string(path), found[1]);
    EXPECT_EQ(kyrGetTLProducerPathByIndex(path, sizeof(path), 3), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetTLProducerPathByIndex(nullptr, sizeof(path), 0), KYR_ERR_INVALID_PARAMETER);
    // Four bytes cannot hold the path. The call still reports success but leaves an empty string
    // instead of a cut path, and the 'x' filling proves that the buffer was changed.
    char small[4] = {'x', 'x', 'x', '\0'};
    EXPECT_EQ(kyrGetTLProducerPathByIndex(small, sizeof(small), 0), KYR_SUCCESS);
    EXPECT_EQ(small[0], '\0');
}

TEST(Search, FilterSelectsProducersAndFolders)
{
    TempDir dir;
    const std::string p = dir.sub("p"), q = dir.sub("q"), r = dir.sub("r");
    // Each producer offers one camera, so the device list names each loaded producer once. Folder
    // p holds two, which lets a file selection be told from a folder selection.
    installProducer(p, "a.cti", producerJson("a.cti", {{Cam{"A1"}}}));
    installProducer(p, "b.cti", producerJson("b.cti", {{Cam{"B1", "Velmarinth", "VLS", "VSB"}}}));
    installProducer(q, "c.cti", producerJson("c.cti", {{Cam{"C1", "Velmarinth", "VLS", "VSC"}}}));
    installProducer(r, "d.cti", producerJson("d.cti", {{Cam{"D1", "Velmarinth", "VLS", "VSD"}}}));
    setenv("GENICAM_GENTL64_PATH", r.c_str(), 1);
    initSdk();
    kyrDiscoveryInfo info;

    // Captures info by reference, so each call reflects the latest discovery.
    auto producers = [&] {
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < info.deviceCount; ++i) {
            ids.push_back(info.devices[i].tlId);
        }
        return ids;
    };

    // A selected file whose folder is not searched is not loaded.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, (p + "/a.cti").c_str(), true), KYR_SUCCESS);
    // The exclusive flag also shuts out the variable's folder r, otherwise d.cti would be listed.
    EXPECT_TRUE(producers().empty());
    // Its folder plus the selection: only the selected file.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, (p + ":" + p + "//a.cti:/does/not/exist").c_str(), true),
              KYR_SUCCESS);
    // The doubled slash does not prevent the match, and the missing path does not fail the call.
    EXPECT_EQ(producers(), (std::vector<std::string>{"a.cti"}));
    // A null filter keeps the last one.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, nullptr, false), KYR_SUCCESS);
    // The exclusive setting is kept as well: although false is passed, d.cti does not come back.
    EXPECT_EQ(producers(), (std::vector<std::string>{"a.cti"}));
    // Folders without a selection, not exclusive.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, (q + ":" + p).c_str(), false), KYR_SUCCESS);
    auto all = producers();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], "d.cti"); // the variable's folder comes first
    EXPECT_EQ(all[1], "c.cti");
    // Only the last two are sorted, because both come from p and the order of files within a
    // folder is not fixed. The order between folders, r, q, p, stays checked.
    std::sort(all.begin() + 2, all.end());
    EXPECT_EQ(all[2], "a.cti");
    EXPECT_EQ(all[3], "b.cti");
    int32_t count = 0;
    ASSERT_EQ(kyrGetNumberOfTLProducers(&count), KYR_SUCCESS);
    EXPECT_EQ(count, 4);
    // An empty filter with the exclusive flag loads nothing.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, "", true), KYR_SUCCESS);
    EXPECT_EQ(info.deviceCount, 0u);
    ASSERT_EQ(kyrGetNumberOfTLProducers(&count), KYR_SUCCESS);
    EXPECT_EQ(count, 0);
}

TEST(Search, ProducerInformation)
{
    TempDir dir;
    const std::string loaded = installProducer(dir.sub("l"), "loaded.cti", producerJson("loaded.cti", {{}}));
    const std::string other = installProducer(dir.sub("o"), "other.cti", producerJson("other.cti", {{}}));
    writeFile(dir.path() + "/bad/fake.cti", "not a producer");
    initSdk();
    kyrDiscoveryInfo info;
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, (dir.path() + "/l").c_str(), true), KYR_SUCCESS);

    for (const std::string& path : {loaded, other}) {
        kyrTLProducerInfos producer;
        // A recognisable filling shows which bytes the call leaves alone on success.
        std::memset(&producer, 0x5A, sizeof(producer));
        ASSERT_EQ(kyrGetTLProducerInfobyFilePath(&producer, path.c_str()), KYR_SUCCESS) << path;
        EXPECT_EQ(std::string(producer.pathName), path);
        EXPECT_EQ(std::string(producer.id), fs::path(path).filename().string());
        EXPECT_EQ(std::string(producer.name), fs::path(path).filename().string());
        EXPECT_NE(std::string(producer.displayName), "");
        EXPECT_EQ(static_cast<unsigned char>(producer.reservedText[0]), 0x5A); // not written
    }
    kyrTLProducerInfos producer;
    // Zeroed here because reservedText is read as a string below.
    std::memset(&producer, 0, sizeof(producer));
    EXPECT_EQ(kyrGetTLProducerInfobyFilePath(&producer, (dir.path() + "/bad/fake.cti").c_str()),
              KYR_ERR_SYSTEM_NOT_AVAILABLE);
    EXPECT_TRUE(LogCapture::has("Failed to load transport layer TL [ "));
    // The loader's reason comes back with the result.
    const std::string reason(producer.reservedText);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(reason.rfind("Failed to load CTI file; ", 0), 0u) << reason;
    // The fake file holds 14 bytes of text, fewer than any ELF header.
    EXPECT_NE(reason.find("too short for an ELF header"), std::string::npos) << reason;
    EXPECT_TRUE(LogCapture::has(reason));
    EXPECT_EQ(kyrGetTLProducerInfobyFilePath(nullptr, loaded.c_str()), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetTLProducerInfobyFilePath(&producer, nullptr), KYR_ERR_INVALID_PARAMETER);
    // The temporary load closed again: the producer loads normally afterwards.
    ASSERT_EQ(kyrDiscoverDevices(&info, 100, nullptr, (dir.path() + "/o").c_str(), true), KYR_SUCCESS);
    TLDiscovery::TLList tls;
    TLDiscovery::getInstance().getTransportLayers(false, tls);
    // One entry only: the exclusive filter now names folder o, so loaded.cti has dropped out.
    ASSERT_EQ(tls.size(), 1u);
}

// Never calls initSdk, and needs the SDK to be uninitialised when it starts.
TEST(Search, NotInitialised)
{
    int32_t count = 0;
    char buffer[16];
    kyrTLProducerInfos producer;
    kyrDiscoveryInfo info;
    kyrTLInterfaceDiscoveryInfo ifInfo;
    kyrDeviceInfo device;
    EXPECT_EQ(kyrGetNumberOfTLProducers(&count), KYR_ERR_NOT_INITIALIZED);
    EXPECT_EQ(kyrGetTLProducerPathByIndex(buffer, sizeof(buffer), 0), KYR_ERR_NOT_INITIALIZED);
    // "x" names no producer, yet the missing initialisation is what gets reported.
    EXPECT_EQ(kyrGetTLProducerInfobyFilePath(&producer, "x"), KYR_ERR_NOT_INITIALIZED);
    EXPECT_EQ(kyrDiscoverDevices(&info, 1, nullptr, nullptr, false), KYR_ERR_NOT_INITIALIZED);
    EXPECT_EQ(kyrDiscoverTLInterfaces(&ifInfo, 1, nullptr, nullptr, false), KYR_ERR_NOT_INITIALIZED);
    EXPECT_EQ(kyrGetDeviceInfo(0, &device), KYR_ERR_NOT_INITIALIZED);
}
