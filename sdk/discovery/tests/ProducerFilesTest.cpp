// Producer files that cannot be loaded or that lack functions, on the search
// path before a good producer: each is skipped or kept to itself, and the
// good producer's camera opens as if they were not there.
#include "DiscoverySupport.h"

#include <elf.h>

#include <cstddef>
#include <functional>

using namespace disctest;
using namespace KYR;

namespace {

// A file that cannot be opened gives an empty vector, not an error; the size check at the start of
// the test catches that.
std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(ProducerFiles, BrokenOrPartialProducersLeaveTheOthersAlone)
{
    const std::vector<char> simulator = bytesOf(simulatorPath());
    // The first case copies 20,000 bytes by iterator, which is valid only if the library is at
    // least that long.
    ASSERT_GT(simulator.size(), 20000u);
    // Each case writes its file to the given path through `make`. Some of these functions hold
    // `simulator` by reference, so it has to outlive the table.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* warning; // part of the skip warning; null: the file loads
    };
    // The contents decide which check rejects the file. A 64-bit ELF header takes 64 bytes and one
    // program header 56, so 80 bytes keep the header whole but cannot hold even one table entry.
    // The text file has 4096 bytes, enough for a header, so it fails on its first bytes and not on
    // its length.
    const std::vector<Case> cases = {
        {"the first 20,000 bytes of a good producer",
         [&](const std::string& path) { writeBytes(path, std::vector<char>(simulator.begin(), simulator.begin() + 20000)); },
         "the file is truncated: program header"},
        {"a good producer whose program header table is cut off",
         [&](const std::string& path) { writeBytes(path, std::vector<char>(simulator.begin(), simulator.begin() + 80)); },
         "the program header table lies beyond the end of the file"},
        {"a text file", [](const std::string& path) { writeFile(path, std::string(4096, 'x')); }, "not an ELF file"},
        {"an empty file", [](const std::string& path) { writeFile(path, ""); },
         "the file (0 bytes) is too short for an ELF header"},
        {"a library of the other word size",
         [&](const std::string& path) {
             std::vector<char> copy = simulator;
             // Only the class byte changes, to the word size this test process does not have; the
             // rest stays a good library.
             copy[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
             writeBytes(path, copy);
         },
         sizeof(void*) == 8 ? "the library is built for 32-bit processes" : "the library is built for 64-bit processes"},
        {"a library for another processor",
         [&](const std::string& path) {
             std::vector<char> copy = simulator;
             const uint16_t machine = EM_S390;
             // The machine field is two bytes at offset 18 in both the 32-bit and 64-bit headers,
             // so the 64-bit struct serves for either.
             std::memcpy(&copy[offsetof(Elf64_Ehdr, e_machine)], &machine, sizeof(machine));
             writeBytes(path, copy);
         },
         "the library is built for another processor"},
        {"a library that exports GCInitLib, GCCloseLib and TLOpen only",
         [](const std::string& path) { fs::copy_file(THREE_FUNCTION_CTI, path); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The bad file comes first on the path, the good producer after it.
        const std::string bad = dir.sub("first") + "/bad.cti";
        c.make(bad);
        const std::string good = installProducer(
            dir.sub("second"), "good.cti", producerJson("good.cti", {{Cam{"D1", "Velmarinth", "M", "GOOD1", ""}}}));
        const std::string path = dir.path() + "/first:" + dir.path() + "/second";
        initSdk();
        // Cleared after the start and before discovery, so that the counts below cover this case's
        // search alone.
        LogCapture::clear();

        const kyrHandle device = discoverAndOpen(path, "GOOD1");
        // A failure here does not leave the test, so kyrClose below is still reached and the next
        // case starts from a closed SDK.
        EXPECT_NE(device, 0u);
        const std::string skipped = "Failed to load transport layer TL [ " + bad + "]. Error: Failed to load CTI file; ";
        if (c.warning != nullptr) {
            // Exactly one warning: the bad file is reported once, with the reason that fits its
            // damage.
            EXPECT_EQ(LogCapture::count(skipped + c.warning), 1u);
            // Asked about directly, the file gives the load failure.
            kyrTLProducerInfos info{};
            EXPECT_EQ(kyrGetTLProducerInfobyFilePath(&info, bad.c_str()), KYR_ERR_SYSTEM_NOT_AVAILABLE);
        } else {
            // The prefix alone is searched, so a skip for whatever reason would show. The
            // three-function library has to load even though it lacks the rest.
            EXPECT_EQ(LogCapture::count(skipped), 0u);
        }
        EXPECT_EQ(kyrCloseDevice(device), KYR_SUCCESS);
        EXPECT_EQ(kyrClose(), KYR_SUCCESS);
    }
}
