// Reading device descriptions through port URLs (plain and zipped).

#include "TestSupport.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDataStream.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TLModule.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>

using namespace GenTLCpp;

namespace {

// Zip archive bytes holding the given entries, in order.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    char path[] = "/tmp/gentl_zip_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    int error = 0;
    // mkstemp() has already created the file, so ZIP_TRUNCATE makes libzip start a new archive
    // instead of parsing the empty file.
    zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& entry : entries) {
        // The last argument 0 leaves the data with the caller, and libzip reads it only at
        // zip_close(), so the entries must stay alive until then.
        zip_source_t* source = zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return bytes;
}

// Gives upper-case digits without a prefix, as the port URLs below spell lengths; 500 becomes
// "1F4".
std::string hex(size_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%zX", value);
    return text;
}

struct PortFixture : gentltest::LoadedFixture {
    PortFixture()
    {
        tl = producer->openTransportLayer();
        port = tl->createPort(false);
    }
    // Module 0 is also the one whose URLs this fixture's tests set, so the port reads back the
    // bytes put here.
    void put(uint64_t address, const std::string& bytes)
    {
        hooks.writeMemory(0, address, bytes.data(), bytes.size());
    }
    std::shared_ptr<TransportLayer> tl;
    std::shared_ptr<ConcretePort> port;
};

// 43 bytes long, so hex(kXml.size()) is "2B" and the first URL tried below is
// "LOCAL:camera.xml;1000;2B".
const std::string kXml = "<?xml version=\"1.0\"?><RegisterDescription/>";

} // namespace

TEST(GentlDescription, LocalUrlsInAnyLetterCaseAreRead)
{
    PortFixture f;
    f.put(0x1000, kXml);
    for (const std::string scheme : {"LOCAL:", "Local:", "local:", "lOcAl:"}) {
        f.hooks.setUrls(0, (scheme + "camera.xml;1000;" + hex(kXml.size())).c_str());
        EXPECT_EQ(kXml, std::string(RetrieveXml(f.port.get()))) << scheme;
    }
    // "0x" prefixes and text after the length digits.
    f.hooks.setUrls(0, ("LOCAL:camera.xml;0x1000;0x" + hex(kXml.size()) + "?SchemaVersion=1.1.0").c_str());
    EXPECT_EQ(kXml, std::string(RetrieveXml(f.port.get())));
    // The text ends at the first zero byte.
    f.put(0x2000, std::string("abc\0def", 7));
    // The length covers all seven bytes, so the cut to "abc" comes from the zero byte and not from
    // a short read.
    f.hooks.setUrls(0, "LOCAL:camera.xml;2000;7");
    EXPECT_EQ("abc", std::string(RetrieveXml(f.port.get())));
    EXPECT_FALSE(isTracingEnabled());
}

TEST(GentlDescription, SkipsOtherSchemesAndUnzipsTheFirstEntry)
{
    PortFixture f;
    const std::string zip = makeZip({{"camera.xml", kXml}, {"other.xml", "<other/>"}});
    // The URL below declares 1F4, that is 500, bytes. A shorter archive means the read takes in
    // bytes past its end, and unzipping has to cope with them.
    ASSERT_LT(zip.size(), 0x1F4u);
    f.put(0x8000, zip);
    f.hooks.setUrls(0, "file:///opt/camera.xml\nLOCAL:camera.zip;8000;1F4");
    gentltest::StderrCapture capture;
    EXPECT_EQ(kXml, std::string(RetrieveXml(f.port.get())));
    // Compared whole: the skipped URL gives this one line, and any trace output besides it would
    // fail the test.
    EXPECT_EQ("Error: XML string was empty! URL: file:///opt/camera.xml\n", capture.text());
    EXPECT_FALSE(isTracingEnabled());

    // Upper-case extension, exact length.
    f.hooks.setUrls(0, ("LOCAL:CAMERA.ZIP;8000;" + hex(zip.size())).c_str());
    EXPECT_EQ(kXml, std::string(RetrieveXml(f.port.get())));
}

TEST(GentlDescription, FailuresRaiseClearErrors)
{
    struct Case {
        std::string urls;
        std::string message;  // empty: std::out_of_range
    };
    const std::string noXml = "Unable to retrieve XML.";
    // Numbers in the URLs are hexadecimal: "3000;40" covers exactly the 0x40 bytes of 'x' stored
    // below, which are readable but no archive.
    const std::vector<Case> cases = {
        {"", noXml},
        {"localhost:camera.xml;1000;10", noXml},
        {"http://example/camera.xml", noXml},
        {"LOCAL:camera.xml;1000", noXml},          // no length: nothing read
        {"LOCAL:camera.xml;1000;0", noXml},
        {"LOCAL:camera;1000;10", ""},               // file name without "."
        {"LOCAL:camera.xml", ""},                   // no ";" at all
        {"LOCAL:broken.zip;3000;40", "Unable to retrieve XML. Error during unzip operation!"},
        {"LOCAL:empty.zip;4000;" + hex(makeZip({}).size()), "Unable to retrieve XML. Error during unzip operation!"},
    };
    for (const Case& c : cases) {
        PortFixture f;
        f.put(0x3000, std::string(0x40, 'x'));
        const std::string emptyZip = makeZip({});
        f.put(0x4000, emptyZip);
        f.hooks.setUrls(0, c.urls.c_str());
        gentltest::StderrCapture quiet;
        try {
            RetrieveXml(f.port.get());
            ADD_FAILURE() << c.urls << ": no exception";
        } catch (const std::out_of_range&) {
            // std::out_of_range is a std::logic_error, so the handler below cannot catch it and
            // the two kinds of failure stay apart.
            EXPECT_TRUE(c.message.empty()) << c.urls;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.message, e.what()) << c.urls;
        }
        // A failed retrieval leaves the trace on.
        EXPECT_TRUE(isTracingEnabled()) << c.urls;
        // The switch is process-wide: left on, it would let the next case pass the check above
        // without setting it, and break tests that expect it off.
        enableTracing(false);
    }
}

TEST(GentlDescription, OversizedLengthsAreRefusedAndReadErrorsStopTheSearch)
{
    PortFixture f;
    // Sixteen F digits are 2^64 - 1, the largest 64-bit length.
    f.hooks.setUrls(0, "LOCAL:camera.xml;0;FFFFFFFFFFFFFFFF");
    EXPECT_THROW(RetrieveXml(f.port.get()), std::runtime_error);
    enableTracing(false);

    f.put(0x1000, kXml);
    f.hooks.setUrls(0, ("LOCAL:camera.xml;7FFFFFF;10\nLOCAL:camera.xml;1000;" + hex(kXml.size())).c_str());
    EXPECT_THROW(RetrieveXml(f.port.get()), InvalidAddressException);
    // A single read shows that the search ended at the failing first address and did not try the
    // second URL, which is valid.
    EXPECT_EQ(1u, f.hooks.count("GCReadPort"));
    enableTracing(false);
}

TEST(GentlDescription, DataStreamReadsItsFirstUrlOnly)
{
    gentltest::LoadedFixture fx;
    auto tl = fx.producer->openTransportLayer();
    auto device = tl->getInterface("IF0")->open()->getDevice("DEV0")->open(GenTL::DEVICE_ACCESS_EXCLUSIVE);
    auto stream = device->openDataStream(0u);
    const std::string zip = makeZip({{"stream.xml", kXml}});
    // Number 4 selects the data stream's memory, as 0 does for the transport layer's port above.
    fx.hooks.writeMemory(4, 0x100, zip.data(), zip.size());
    fx.hooks.setUrls(4, ("LOCAL:stream.zip;100;" + hex(zip.size())).c_str());
    EXPECT_EQ(kXml, std::string(stream->RetrieveXmlFromDataStream()));
    EXPECT_FALSE(isTracingEnabled());

    fx.hooks.setUrls(4, ("file:///x.xml\nLOCAL:stream.zip;100;" + hex(zip.size())).c_str());
    // The second URL names the archive that was just read successfully, so the exception shows
    // that it is not tried.
    EXPECT_THROW(stream->RetrieveXmlFromDataStream(), NoDataException);
}
