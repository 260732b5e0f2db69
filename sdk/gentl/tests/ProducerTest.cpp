// Loading producers, binding their functions and the library-level calls.

#include "TestSupport.h"

#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/Tracing.h"
#include "gentl/TransportLayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace GenTLCpp;
using gentltest::fixturePath;

// Loads producer libraries that are broken, incomplete or complete, and checks the calls a loaded
// producer answers itself. Tests of a working producer mostly use LoadedFixture, the others load a
// named variant directly. Two globals link the tests: g_globalInstanceForLogging, the producer
// whose last-error text goes into exceptions, and the counter behind the internal ids. A producer
// that outlived its test would therefore show up in later ones.
TEST(GentlProducer, UnloadableFilesRaiseLoadLibraryException)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/gentl_producer_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string textFile = std::string(folder) + "/x.cti";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load.
    std::ofstream(textFile) << "not a shared library";

    for (const std::string& path : {textFile, std::string(folder) + "/missing.cti"}) {
        try {
            GenTLProducer::load(path);
            FAIL() << "loaded " << path;
        } catch (const LoadLibraryException& e) {
            EXPECT_EQ(-10001, e.errorCode);
            // Position 0 means the message begins with this text. What follows is left open, since
            // the loader's own wording varies.
            EXPECT_EQ(0u, std::string(e.what()).find("Failed to load CTI file; ")) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("(ID: -10001)"));
        }
    }
    std::remove(textFile.c_str());
    // Comes after the file is removed, as rmdir only deletes an empty directory.
    rmdir(folder);
}

TEST(GentlProducer, MissingOrFailingInitialisationIsReportedWithoutSourceText)
{
    gentltest::LogCapture log;
    try {
        GenTLProducer::load(fixturePath("noinit"));
        FAIL() << "loaded a producer without GCInitLib";
    } catch (const NotAvailableException& e) {
        EXPECT_EQ(-1014, e.errorCode);
        // Compares the whole message to show that the source part between the colon and the
        // bracket stays empty.
        EXPECT_STREQ("Resource or information is not available. (Message from the source: ) (ID: -1014)", e.what());
    }
    EXPECT_EQ(1u, log.countOf("GCInitLib not exported."));

    // The producer's own last-error text is not asked during loading.
    try {
        GenTLProducer::load(fixturePath("failinit"));
        FAIL() << "loaded a producer whose GCInitLib fails";
    } catch (const AccessDeniedException& e) {
        EXPECT_STREQ("Requested operation is not allowed. (Message from the source: ) (ID: -1005)", e.what());
    }
    // Neither failed load left itself behind as the error source.
    EXPECT_EQ(nullptr, g_globalInstanceForLogging);
}

TEST(GentlProducer, InternalIdsCountEveryConstructionIncludingFailures)
{
    // Read at run time because the counter is static and earlier tests have already moved it.
    const uint32_t first = GenTLProducer::msNextInternalId;
    enableTracing(true);
    gentltest::StderrCapture capture;
    EXPECT_THROW(GenTLProducer::load("/nonexistent/a.cti"), LoadLibraryException);
    {
        auto producer = GenTLProducer::load(fixturePath("full"));
        EXPECT_EQ(first + 1, producer->getInternalId());
    }
    enableTracing(false);
    const std::string text = capture.text();
    // The failed load has a constructor line but no destructor line, since an object whose
    // constructor throws is never destroyed. If first is 5, the lines are 5, 6 and ~6, and the
    // counter ends at 7.
    const std::string expected = "GenTLProducer(" + std::to_string(first) + ")\nGenTLProducer(" +
                                 std::to_string(first + 1) + ")\n~GenTLProducer(" + std::to_string(first + 1) +
                                 ")\n";
    EXPECT_EQ(expected, text);
    EXPECT_EQ(first + 2, GenTLProducer::msNextInternalId);
}

TEST(GentlProducer, AnswersInfoQueriesAndRegistersAsErrorSource)
{
    gentltest::LoadedFixture fx;
    auto& producer = fx.producer;
    EXPECT_TRUE(producer->isOpen());
    EXPECT_TRUE(producer->checkValid());
    EXPECT_EQ(producer.get(), g_globalInstanceForLogging);

    EXPECT_EQ("fixture.cti", producer->getTLId());
    EXPECT_EQ("Velmarinth", producer->getVendor());
    EXPECT_EQ("Fixture", producer->getModel());
    EXPECT_EQ("0.1", producer->getVersion());
    EXPECT_EQ("GEV", producer->getTLType());
    EXPECT_EQ("fixture.cti", producer->getName());
    EXPECT_EQ("/fixture/fixture.cti", producer->getPathname());
    EXPECT_EQ("Fixture Producer", producer->getDisplayname());
    EXPECT_EQ(1u, producer->getGenTLVersionMajor());
    EXPECT_EQ(6u, producer->getGenTLVersionMinor());
    EXPECT_EQ("1.6", producer->getCompliantGenTLVersion());

    fx.hooks.setLastError(-1010, "cable unplugged");
    EXPECT_EQ(-1010, producer->getLastError());
    EXPECT_EQ("cable unplugged", producer->getLastErrorMessage());
    try {
        // The code passed in selects the exception, here -1001 although the last error is -1010.
        // The source adds only its text.
        ThrowIfError(-1001, true);
        FAIL() << "no exception";
    } catch (const ErrorException& e) {
        EXPECT_STREQ("Unspecified runtime exception. (Message from the source: cable unplugged) (ID: -1001)",
                     e.what());
    }
    // The source is asked also for codes that do not throw.
    const uint64_t asked = fx.hooks.count("GCGetLastError");
    ThrowIfError(-10000, true);
    EXPECT_EQ(asked + 1, fx.hooks.count("GCGetLastError"));

    // Left to the end, because the fault would also break the info queries above.
    fx.hooks.setFault("GCGetInfo", -1007);
    EXPECT_THROW(producer->getVendor(), InvalidIdException);
}

TEST(GentlProducer, CloseCallsCloseLibOnceAndDestructionClearsTheSource)
{
    gentltest::LoadedFixture fx;
    auto hooks = fx.hooks;
    fx.producer->close();
    fx.producer->close();
    EXPECT_EQ(1u, hooks.count("GCCloseLib"));
    EXPECT_FALSE(fx.producer->isOpen());
    EXPECT_TRUE(fx.producer->isClosed());
    EXPECT_FALSE(fx.producer->checkValid());

    auto tl = std::shared_ptr<TransportLayer>();
    // Closing does not withdraw the producer as error source. Only its destruction does.
    EXPECT_NE(nullptr, g_globalInstanceForLogging);
    fx.producer.reset();
    EXPECT_EQ(nullptr, g_globalInstanceForLogging);
}

TEST(GentlProducer, MissingFunctionsAreWarnedPerBindingAndNeverCalled)
{
    gentltest::LogCapture log;
    auto producer = GenTLProducer::load(fixturePath("partial"));
    EXPECT_EQ(1u, log.countOf("GCGetLastError not exported."));
    EXPECT_EQ(1u, log.countOf("GCCloseLib not exported."));
    EXPECT_EQ(0u, log.countOf("GCInitLib not exported."));

    auto first = producer->openTransportLayer();
    auto second = producer->openTransportLayer();
    // Transport layer functions are bound for each transport layer opened, so two openings warn
    // twice, while the library functions above warned once.
    EXPECT_EQ(2u, log.countOf("TLGetInfo not exported."));
    EXPECT_EQ(1u, first->TLGetNumInterfaces());

    // With the function missing, the wrapper answers 0 and an empty text instead of calling
    // through a null pointer.
    EXPECT_EQ(0, producer->GCGetLastError());
    EXPECT_EQ("", producer->GCGetLastErrorMessage());
    first->close();
    second->close();
    producer->close();  // GCCloseLib missing: skipped
    EXPECT_TRUE(producer->isClosed());
}
