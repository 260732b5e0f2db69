// The fake camera description shipped by aravis: every feature loads, reads
// and, where writable, writes through a memory-backed port.
#include "MemoryPort.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GenApi;

namespace {

// Fixture that gives each test its own node map and its own port, so registers written by one test
// are not seen by the next. A skip or a failed assertion in SetUp keeps the test body from
// running, so the tests use map without checking it.
class Aravis : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset variable leaves xml empty, which skips the tests instead of failing them on
        // machines without the description.
        const char* path = std::getenv("KYR_ARAVIS_XML");
        std::string xml = path ? readFile(path) : std::string();
        if (xml.empty())
            GTEST_SKIP() << "aravis fake camera description not available";
        map = makeMap(xml);
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->Connect(&port, "Device"));
        // The sensor size the aravis fake camera reports.
        port.putBE32(0x11c, 2048);
        port.putBE32(0x118, 2048);
        port.putBE32(0x1f0, 123);  // TestBoolean's off value
    }
    // Declared before map, so it is destroyed after it: the map was given this port's address by
    // Connect.
    MemoryPort port{0x20000};
    std::unique_ptr<INodeMap> map;
};

} // namespace

// Walks the nodes in map order and writes as it goes. The port is shared, so a node is read with
// the registers as earlier nodes left them. The frame rate check relies on this: its period
// register must still be zero when the loop gets there.
TEST_F(Aravis, EveryNodeReadsAndEveryWritableFeatureWrites)
{
    NodeList_t nodes;
    map->GetNodes(nodes);
    // A lower bound, so that a map with few nodes cannot pass by giving the loop nothing to do.
    ASSERT_GT(nodes.size(), 80u);
    int readCount = 0, writeCount = 0;
    for (INode* n : nodes) {
        SCOPED_TRACE(std::string(n->GetName()));
        EAccessMode mode = n->GetAccessMode();
        ASSERT_NE(mode, NI);
        ASSERT_NE(mode, NA);
        // Ports are left out because the block needs a valid CValuePtr.
        if (IsReadable(mode) && n->GetPrincipalInterfaceType() != intfIPort) {
            CValuePtr v(n);
            ASSERT_TRUE(v.IsValid());
            // An all-zero device can leave enumerations without a matching entry.
            // A formula that divides by such a register fails to read.
            if (n->GetPrincipalInterfaceType() == intfIEnumeration &&
                !CEnumerationPtr(n)->GetCurrentEntry())
                EXPECT_THROW(v->ToString(), GenICam::GenericException);
            else if (std::string(n->GetName()) == "AcquisitionFrameRate")
                EXPECT_THROW(v->ToString(), GenICam::GenericException);
            else
                EXPECT_NO_THROW(v->ToString());
            ++readCount;
        }
        if (!IsWritable(mode))
            continue;
        // A write-only node is still written below, but nothing is read back from it.
        const bool r = IsReadable(mode);
        switch (n->GetPrincipalInterfaceType()) {
        case intfIInteger: {
            CIntegerPtr p(n);
            // One increment above the minimum stays on the increment grid. With minimum 0, maximum
            // 0 and increment 1 the target would be 1, so it falls back to 0.
            int64_t target = p->GetMin() + p->GetInc();
            if (target > p->GetMax())
                target = p->GetMin();
            p->SetValue(target);
            // The second argument of GetValue is GenApi's ignore-cache flag, so the comparison
            // uses what the port holds and not a remembered value.
            if (r)
                EXPECT_EQ(p->GetValue(false, true), target);
            break;
        }
        case intfIFloat: {
            CFloatPtr p(n);
            // A maximum of 1e9 or more is taken as no practical limit, and the minimum is written
            // instead.
            double target = p->GetMax() < 1e9 ? p->GetMax() : p->GetMin();
            p->SetValue(target);
            // The tolerance is relative, to allow for rounding in registers and converters: 1000
            // may be off by 0.001, while a target of 0 must come back exactly.
            if (r)
                EXPECT_NEAR(p->GetValue(false, true), target, std::fabs(target) * 1e-6);
            break;
        }
        case intfIBoolean: {
            CBooleanPtr p(n);
            p->SetValue(true);
            // Both boolean checks pass by themselves when the node cannot be read: !r makes the
            // first true, r makes the second false.
            EXPECT_TRUE(!r || p->GetValue(false, true));
            p->SetValue(false);
            EXPECT_FALSE(r && p->GetValue(false, true));
            break;
        }
        case intfIEnumeration: {
            CEnumerationPtr p(n);
            StringList_t symbolics;
            p->GetSymbolics(symbolics);
            // Each entry is selected in turn and the last one stays selected for the nodes that
            // follow.
            for (const gcstring& s : symbolics) {
                p->FromString(s);
                if (r)
                    EXPECT_EQ(p->ToString(false, true), s);
            }
            break;
        }
        case intfIString: {
            CStringPtr p(n);
            // The text never exceeds the node's own limit: a maximum length of 3 gives three
            // characters, 64 gives five.
            gcstring text(static_cast<size_t>(std::min<int64_t>(p->GetMaxLength(), 5)), 'k');
            p->SetValue(text);
            if (r)
                EXPECT_EQ(p->GetValue(false, true), text);
            break;
        }
        case intfICommand: CCommandPtr(n)->Execute(); break;
        // This continue belongs to the for loop, so types without a case are not counted as
        // written.
        default: continue;
        }
        ++writeCount;
    }
    EXPECT_GT(readCount, 60);
    EXPECT_GT(writeCount, 15);
}

// Checks fixed register addresses and values. The steps build on each other: the payload size at
// the end uses the width written at the start.
TEST_F(Aravis, KnownFeaturesBehaveLikeTheCamera)
{
    // Width register at 0x100, big-endian.
    CIntegerPtr width(map->GetNode("Width"));
    width->SetValue(512);
    EXPECT_EQ(port.getBE32(0x100), 512u);

    // Selector-indexed registers: TriggerMode of FrameStart sits at 0x300 + 0x20 * index.
    CEnumerationPtr selector(map->GetNode("TriggerSelector"));
    CEnumerationPtr mode(map->GetNode("TriggerMode"));
    StringList_t selectors;
    selector->GetSymbolics(selectors);
    ASSERT_GE(selectors.size(), 2u);
    selector->FromString(selectors[1]);
    mode->FromString("On");
    // The selector's integer value, not its position in the list, picks the register. An index of
    // 1 gives address 0x320.
    int64_t index = selector->GetIntValue();
    EXPECT_EQ(port.getBE32(0x300 + 0x20 * index), static_cast<uint32_t>(mode->GetIntValue()));
    // Switching back must show the other entry's register, which was not written, so "On" must not
    // carry over.
    selector->FromString(selectors[0]);
    EXPECT_EQ(mode->ToString(), "Off");

    // Converter: frame rate is 1e6 / period.
    CFloatPtr rate(map->GetNode("AcquisitionFrameRate"));
    // 1e6 / 50 gives a period of 20000. The refused 5000 would need a period of 200.
    rate->SetValue(50.0);
    EXPECT_EQ(port.getBE32(0x138), 20000u);
    EXPECT_DOUBLE_EQ(rate->GetValue(), 50.0);
    EXPECT_THROW(rate->SetValue(5000.0), OutOfRangeException);  // period would drop below its minimum

    // Swiss knife.
    CIntegerPtr height(map->GetNode("Height"));
    height->SetValue(100);
    CEnumerationPtr(map->GetNode("PixelFormat"))->FromString("Mono8");
    // Mono8 takes one byte per pixel, so 512 by 100 gives 51200.
    EXPECT_EQ(CIntegerPtr(map->GetNode("PayloadSize"))->GetValue(), 512 * 100);

    // Struct entries share one big-endian word.
    CIntegerPtr low(map->GetNode("StructEntry_16_31"));
    // In 16 bits -2 is 0xFFFE. The mask drops the upper half, which belongs to other entries, and
    // reading back -2 shows that the field is sign-extended.
    low->SetValue(-2);
    EXPECT_EQ(port.getBE32(0x1f0) & 0xFFFF, 0xFFFEu);
    EXPECT_EQ(low->GetValue(), -2);
}

// Our simulated camera's description, when the simulator is part of the build.
TEST(SimulatorDescription, LoadsConnectsAndReads)
{
    const char* path = std::getenv("KYR_SIM_XML");
    std::string xml = path ? readFile(path) : std::string();
    if (xml.empty())
        GTEST_SKIP() << "simulated camera description not built";
    auto map = makeMap(xml);
    ASSERT_TRUE(map);
    MemoryPort port(1 << 21);
    ASSERT_TRUE(map->Connect(&port, "Device"));
    ASSERT_NE(map->GetNode("Root"), nullptr);
    NodeList_t nodes;
    map->GetNodes(nodes);
    int read = 0;
    for (INode* n : nodes) {
        // Only readable integers are read here. The count after the loop makes sure that there was
        // at least one.
        if (!IsReadable(n->GetAccessMode()) || n->GetPrincipalInterfaceType() != intfIInteger)
            continue;
        EXPECT_NO_THROW(CIntegerPtr(n)->GetValue()) << n->GetName();
        ++read;
    }
    EXPECT_GT(read, 0);
}
