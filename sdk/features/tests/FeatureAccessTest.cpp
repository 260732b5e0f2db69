// Typed feature access through (handle, name, level): every type at every
// module level, and the error cases of the result-code table.
#include "FeatureFixture.h"

#include <cstring>

using namespace KYR;
using featuretest::FeatureFixture;

namespace {

// The order must match the `names` array in `opName`, which is indexed by the enumerator's value.
// A new entry needs a name at the same place there and a case in `run`.
enum class Op { GetBool, SetBool, GetInt, SetInt, GetFloat, SetFloat, GetString, SetString, GetReg, SetReg,
                Execute, IsActive, AccessMode };
// Selects which handle `handleOf` supplies. The tables hold this choice instead of a handle
// because the handles exist only once the fixture is set up.
enum class H { Device, Stream, Buffer, Zero, Unknown };

// One row of a table, filled by position. A row that needs a later member must spell out those
// before it, which is why the null-argument rows carry "0, nullptr" ahead of `true`.
struct Case {
    const char* what;
    Op op;
    H handle;
    const char* name;
    // A plain int, so that rows can also pass 0 and 7, for which the lookup is expected to fail.
    int level;
    kyrErr expected;
    // `SetBool` treats any value other than 0 as true, and `SetInt` casts it to an integer.
    // Operations that write no number ignore it.
    double number = 0;          // value of the numeric writes
    const char* text = nullptr; // value of the text write
    bool nullOutput = false;    // pass a null output / length / data
};

const char* opName(Op op)
{
    // Indexed by the enumerator's value: `GetReg` is 8 and finds "GetReg" as the ninth name.
    static const char* names[] = {"GetBool", "SetBool", "GetInt", "SetInt", "GetFloat", "SetFloat", "GetString",
                                  "SetString", "GetReg", "SetReg", "Execute", "IsActive", "AccessMode"};
    return names[static_cast<int>(op)];
}

// Runs one case and returns the function's result.
kyrErr run(const Case& c, kyrHandle handle)
{
    // The outputs below are throwaway targets. Only the result code is compared in the tables; the
    // values themselves are checked by the separate tests further down.
    const kyrModuleLevel level = static_cast<kyrModuleLevel>(c.level);
    bool flag = false;
    int64_t integer = 0;
    double number = 0;
    char text[64] = {};
    // Passed in as the capacity of `text`; the register read lowers it to the register's size
    // first.
    size_t length = sizeof(text);
    kyrAccessMode mode = KYR_ACCESSMODE_UNKNOWN;
    switch (c.op) {
    case Op::GetBool: return kyrGetFeatureBool(handle, c.name, c.nullOutput ? nullptr : &flag, level);
    case Op::SetBool: return kyrSetFeatureBool(handle, c.name, c.number != 0, level);
    case Op::GetInt: return kyrGetFeatureInt(handle, c.name, c.nullOutput ? nullptr : &integer, level);
    case Op::SetInt: return kyrSetFeatureInt(handle, c.name, static_cast<int64_t>(c.number), level);
    case Op::GetFloat: return kyrGetFeatureFloat(handle, c.name, c.nullOutput ? nullptr : &number, level);
    case Op::SetFloat: return kyrSetFeatureFloat(handle, c.name, c.number, level);
    case Op::GetString: return kyrGetFeatureString(handle, c.name, text, c.nullOutput ? nullptr : &length, level);
    case Op::SetString: return kyrSetFeatureString(handle, c.name, c.text, level);
    case Op::GetReg:
        length = 8; // the test registers' length
        return kyrGetFeatureReg(handle, c.name, text, c.nullOutput ? nullptr : &length, level);
    // There is no output to leave out here, so `nullOutput` means a length of 0 with valid data.
    // The normal write passes 4 bytes, half of the length that the register read uses, and is
    // expected to succeed.
    case Op::SetReg: return kyrSetFeatureReg(handle, c.name, "\x01\x02\x03\x04", c.nullOutput ? 0 : 4, level);
    case Op::Execute: return kyrExecuteCommand(handle, c.name, level);
    case Op::IsActive: return kyrIsCommandActive(handle, c.name, c.nullOutput ? nullptr : &flag, level);
    case Op::AccessMode: return kyrGetFeatureAccessMode(handle, c.name, c.nullOutput ? nullptr : &mode, level);
    }
    // Each enumerator returns from its own case, so only a value outside `Op` gets here.
    return KYR_ERR_UNKNOWN;
}

constexpr kyrErr OK = KYR_SUCCESS;
constexpr kyrErr NOT_FOUND = KYR_ERR_NOT_FOUND;
constexpr kyrErr INVALID = KYR_ERR_INVALID_PARAMETER;
constexpr kyrErr NO_ACCESS = KYR_ERR_NO_ACCESS;
constexpr kyrErr UNKNOWN = KYR_ERR_UNKNOWN;

} // namespace

class FeatureAccess : public FeatureFixture {
protected:
    // Asks the fixture anew on each call, so the table rows use the handles of the running test.
    kyrHandle handleOf(H h) const
    {
        switch (h) {
        case H::Device: return dev();
        case H::Stream: return stream();
        case H::Buffer: return buffer();
        case H::Zero: return KYR_EMPTY_HANDLE;
        // An arbitrary number that is meant to match no handle given out by the library. Unlike
        // the empty handle, it makes the register read fail with "not found" instead of "invalid
        // parameter".
        case H::Unknown: return 987654;
        }
        return 0;
    }
    // Runs the rows in order on the same modules, so a value written by one row is still there for
    // the next. `EXPECT_EQ` lets the remaining rows run after a mismatch, and the message names
    // the row, for example: int above max: SetInt "TestInt" level 3.
    void runTable(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // A null name is replaced by "(null)" because streaming a null `const char*` is
            // undefined behaviour.
            EXPECT_EQ(run(c, handleOf(c.handle)), c.expected)
                << c.what << ": " << opName(c.op) << " \"" << (c.name ? c.name : "(null)") << "\" level " << c.level;
        }
    }
};

// Fixes the result code for each kind of failure. The typed getters and setters, the register
// functions, the command state and the access mode report the same mistake differently: for handle
// 0 the integer read gives "not found", the register read "invalid parameter" and the access mode
// "unknown". Callers can depend on these differences, so a change to a shared lookup has to keep
// them.
TEST_F(FeatureAccess, TypesLevelsAndErrorCases)
{
    // Levels 1 to 6 are the transport layer, interface, remote device, local device, data stream
    // and buffer. A handle reaches modules above its own: the buffer handle finds the stream's
    // "BufferSize" at level 5, and the stream handle finds "GVCPAckTimeout" at level 4. It does
    // not reach downwards, so the device handle fails at levels 5 and 6. Level 3 is the exception:
    // stream and buffer handles are expected to fail there. For values, 25 is accepted for
    // "TestInt", while 12 (off the increment) and 1005 (above the maximum) give "unknown", not "no
    // access".
    const std::vector<Case> cases = {
        // Transport layer, reached by walking up from a device and from a buffer.
        {"TL bool", Op::GetBool, H::Device, "EnableKitharaIncreasedInterruptInterval", 1, OK},
        {"TL bool write", Op::SetBool, H::Buffer, "EnableKitharaIncreasedInterruptInterval", 1, OK, 0},
        {"TL read-only int", Op::GetInt, H::Buffer, "GenTLVersionMajor", 1, OK},
        {"TL read-only int write", Op::SetInt, H::Device, "GenTLVersionMajor", 1, NO_ACCESS, 2},
        {"TL string", Op::GetString, H::Stream, "TLVendorName", 1, OK},
        // Interface.
        {"IF bool", Op::GetBool, H::Stream, "IgnoreSubnet", 2, OK},
        {"IF bool write", Op::SetBool, H::Device, "IgnoreSubnet", 2, OK, 1},
        {"IF int", Op::GetInt, H::Device, "DeviceCount", 2, OK},
        {"IF string", Op::GetString, H::Buffer, "InterfaceID", 2, OK},
        // Remote device: every type.
        {"int", Op::GetInt, H::Device, "TestInt", 3, OK},
        {"int write", Op::SetInt, H::Device, "TestInt", 3, OK, 25},
        {"int above max", Op::SetInt, H::Device, "TestInt", 3, UNKNOWN, 1005},
        {"int off increment", Op::SetInt, H::Device, "TestInt", 3, UNKNOWN, 12},
        {"float", Op::GetFloat, H::Device, "TestFloat", 3, OK},
        {"float write", Op::SetFloat, H::Device, "TestFloat", 3, OK, 2.5},
        {"float above max", Op::SetFloat, H::Device, "TestFloat", 3, UNKNOWN, 11},
        {"bool", Op::GetBool, H::Device, "TestBool", 3, OK},
        {"bool write", Op::SetBool, H::Device, "TestBool", 3, OK, 1},
        {"string write", Op::SetString, H::Device, "TestString", 3, OK, 0, "abc"},
        {"string", Op::GetString, H::Device, "TestString", 3, OK},
        {"string too long", Op::SetString, H::Device, "TestString", 3, UNKNOWN, 0, "0123456789abcdefghij"},
        {"enum by name", Op::SetString, H::Device, "TestEnum", 3, OK, 0, "C"},
        {"enum unknown entry", Op::SetString, H::Device, "TestEnum", 3, NOT_FOUND, 0, "Nope"},
        {"enum as int", Op::GetInt, H::Device, "TestEnum", 3, OK},
        {"enum as string", Op::GetString, H::Device, "TestEnum", 3, OK},
        {"register", Op::GetReg, H::Device, "TestRegister", 3, OK},
        {"register write", Op::SetReg, H::Device, "TestRegister", 3, OK},
        {"command", Op::Execute, H::Device, "TestCommand", 3, OK},
        {"command state", Op::IsActive, H::Device, "TestCommand", 3, OK},
        {"access mode", Op::AccessMode, H::Device, "TestInt", 3, OK},
        // Wrong type.
        {"float on int", Op::GetFloat, H::Device, "TestInt", 3, NOT_FOUND},
        {"int on float", Op::GetInt, H::Device, "TestFloat", 3, NOT_FOUND},
        {"int write on enum", Op::SetInt, H::Device, "TestEnum", 3, NOT_FOUND, 30},
        {"bool on string", Op::GetBool, H::Device, "TestString", 3, NOT_FOUND},
        {"register on int", Op::GetReg, H::Device, "TestInt", 3, INVALID},
        {"execute on int", Op::Execute, H::Device, "TestInt", 3, NOT_FOUND},
        {"command state on int", Op::IsActive, H::Device, "TestInt", 3, INVALID},
        // Unknown name.
        {"unknown int", Op::GetInt, H::Device, "NoSuchFeature", 3, NOT_FOUND},
        {"unknown bool L1", Op::GetBool, H::Device, "NoSuchFeature", 1, NOT_FOUND},
        {"unknown bool L4", Op::GetBool, H::Device, "NoSuchFeature", 4, NOT_FOUND},
        {"unknown register L3", Op::GetReg, H::Device, "NoSuchFeature", 3, NOT_FOUND},
        {"unknown register L4", Op::GetReg, H::Device, "NoSuchFeature", 4, UNKNOWN},
        {"unknown command", Op::Execute, H::Device, "NoSuchFeature", 3, NOT_FOUND},
        {"unknown command state L5", Op::IsActive, H::Stream, "NoSuchFeature", 5, UNKNOWN},
        {"unknown access mode", Op::AccessMode, H::Device, "NoSuchFeature", 3, UNKNOWN},
        // Not writable / not readable / not available.
        {"read-only write", Op::SetInt, H::Device, "TestReadOnlyInt", 3, NO_ACCESS, 5},
        {"write-only read", Op::GetInt, H::Device, "TestWriteOnlyInt", 3, NO_ACCESS},
        {"unavailable read", Op::GetInt, H::Device, "TestUnavailable", 3, NO_ACCESS},
        {"unavailable write", Op::SetInt, H::Device, "TestUnavailable", 3, NO_ACCESS, 5},
        // Local device: the device module's own node map.
        {"local int", Op::GetInt, H::Device, "GVCPAckTimeout", 4, OK},
        {"local int write", Op::SetInt, H::Device, "GVCPAckTimeout", 4, OK, 2000},
        {"local int from stream", Op::GetInt, H::Stream, "GVCPAckTimeout", 4, OK},
        {"local int above max", Op::SetInt, H::Device, "GVCPAckTimeout", 4, UNKNOWN, 20000},
        {"local string", Op::GetString, H::Device, "DeviceID", 4, OK},
        {"camera feature at local level", Op::GetInt, H::Device, "TestInt", 4, NOT_FOUND},
        // Data stream.
        {"stream bool", Op::GetBool, H::Stream, "EnableFilterDriver", 5, OK},
        {"stream bool write", Op::SetBool, H::Stream, "EnableFilterDriver", 5, OK, 0},
        {"stream int from buffer", Op::GetInt, H::Buffer, "BufferSize", 5, OK},
        {"stream read-only write", Op::SetInt, H::Stream, "BufferSize", 5, NO_ACCESS, 8},
        // Buffer: no node map of its own.
        {"buffer int", Op::GetInt, H::Buffer, "BufferSize", 6, NOT_FOUND},
        {"buffer register", Op::GetReg, H::Buffer, "BufferSize", 6, UNKNOWN},
        // Wrong handle or level.
        {"stream handle at level 3", Op::GetInt, H::Stream, "TestInt", 3, NOT_FOUND},
        {"buffer handle at level 3", Op::GetReg, H::Buffer, "TestRegister", 3, NOT_FOUND},
        {"device handle at level 5", Op::GetBool, H::Device, "EnableFilterDriver", 5, NOT_FOUND},
        {"device handle at level 6", Op::GetReg, H::Device, "TestRegister", 6, NOT_FOUND},
        {"level 0", Op::GetInt, H::Device, "TestInt", 0, NOT_FOUND},
        {"level 7", Op::GetInt, H::Device, "TestInt", 7, NOT_FOUND},
        {"handle 0", Op::GetInt, H::Zero, "TestInt", 3, NOT_FOUND},
        {"handle 0 write", Op::SetFloat, H::Zero, "TestFloat", 3, NOT_FOUND, 1},
        {"handle 0 register", Op::GetReg, H::Zero, "TestRegister", 3, INVALID},
        {"handle 0 command state", Op::IsActive, H::Zero, "TestCommand", 3, INVALID},
        {"handle 0 access mode", Op::AccessMode, H::Zero, "TestInt", 3, UNKNOWN},
        {"unknown handle", Op::GetString, H::Unknown, "TestString", 3, NOT_FOUND},
        {"unknown handle L1", Op::GetBool, H::Unknown, "IgnoreSubnet", 2, NOT_FOUND},
        {"unknown handle register", Op::GetReg, H::Unknown, "TestRegister", 4, NOT_FOUND},
        {"unknown handle access mode", Op::AccessMode, H::Unknown, "TestInt", 3, UNKNOWN},
        // Null arguments.
        {"null name", Op::GetInt, H::Device, nullptr, 3, NOT_FOUND},
        {"null name register", Op::GetReg, H::Device, nullptr, 3, INVALID},
        {"null name access mode", Op::AccessMode, H::Device, nullptr, 3, INVALID},
        {"null int output", Op::GetInt, H::Device, "TestInt", 3, INVALID, 0, nullptr, true},
        {"null bool output", Op::GetBool, H::Device, "TestBool", 3, INVALID, 0, nullptr, true},
        {"null float output", Op::GetFloat, H::Device, "TestFloat", 3, INVALID, 0, nullptr, true},
        {"null string length", Op::GetString, H::Device, "TestString", 3, INVALID, 0, nullptr, true},
        {"null register length", Op::GetReg, H::Device, "TestRegister", 3, INVALID, 0, nullptr, true},
        {"register length 0", Op::SetReg, H::Device, "TestRegister", 3, INVALID, 0, nullptr, true},
        {"null command state", Op::IsActive, H::Device, "TestCommand", 3, INVALID, 0, nullptr, true},
        {"null access mode", Op::AccessMode, H::Device, "TestInt", 3, INVALID, 0, nullptr, true},
    };
    runTable(cases);
}

// After the library is closed, the typed reads and writes and the execute call still answer "not
// found". The register functions, the command state, the access mode, the feature parameter and
// the entry count report that the library is not initialised.
TEST_F(FeatureAccess, NotInitialised)
{
    // An assertion, because the rows below would prove nothing if the library were still open. The
    // fixture's handle values are still passed in, though their modules are gone.
    ASSERT_EQ(kyrClose(), KYR_SUCCESS);
    // The last row fixes the order of the checks: a null output gives "invalid parameter" while
    // the library is open, but here the missing initialisation is reported first.
    const std::vector<Case> cases = {
        {"bool", Op::GetBool, H::Device, "TestBool", 3, NOT_FOUND},
        {"int write", Op::SetInt, H::Device, "TestInt", 3, NOT_FOUND, 5},
        {"float L4", Op::GetFloat, H::Device, "TestFloat", 4, NOT_FOUND},
        {"string", Op::GetString, H::Device, "TestString", 3, NOT_FOUND},
        {"register", Op::GetReg, H::Device, "TestRegister", 3, KYR_ERR_NOT_INITIALIZED},
        {"register write", Op::SetReg, H::Device, "TestRegister", 3, KYR_ERR_NOT_INITIALIZED},
        {"execute", Op::Execute, H::Device, "TestCommand", 3, NOT_FOUND},
        {"command state", Op::IsActive, H::Device, "TestCommand", 3, KYR_ERR_NOT_INITIALIZED},
        {"access mode", Op::AccessMode, H::Device, "TestInt", 3, KYR_ERR_NOT_INITIALIZED},
        {"access mode, null output", Op::AccessMode, H::Device, "TestInt", 3, KYR_ERR_NOT_INITIALIZED, 0, nullptr,
         true},
    };
    runTable(cases);
    kyrFeatureParameter parameter;
    EXPECT_EQ(kyrGetFeatureParameter(dev(), "TestInt", &parameter, KYR_REMOTE_DEVICE_MODULE), KYR_ERR_NOT_INITIALIZED);
    // Starts at 7 so that the check below can tell that the failed call set the count to 0. This
    // differs from a failed integer read, which leaves its output alone.
    uint32_t count = 7;
    EXPECT_EQ(kyrGetFeatureEnumEntryCount(dev(), "TestEnum", &count, KYR_REMOTE_DEVICE_MODULE),
              KYR_ERR_NOT_INITIALIZED);
    EXPECT_EQ(count, 0u);
}

// Writes through the feature functions and checks the result by a second route, the device
// register itself. Reading back through the feature alone could not tell a value that reached the
// device from one merely remembered on the way.
TEST_F(FeatureAccess, ValuesGoToTheDeviceUnchanged)
{
    const kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;
    ASSERT_EQ(kyrSetFeatureInt(dev(), "TestInt", 25, L3), KYR_SUCCESS);
    uint32_t raw = 0;
    // Reads by serial number and address and so bypasses the feature. `raw` starts at 0, so 25 can
    // only come from the register.
    ASSERT_EQ(readRegister(serial(), featuretest::kIntAddress, &raw), 0);
    EXPECT_EQ(raw, 25u);

    // Neither clamped nor rounded: refused, and the old value stays.
    int64_t value = 0;
    // The result codes matter as much as the read afterwards: if 27 were silently rounded down to
    // 25, the stored value would look untouched and only the code would give it away.
    EXPECT_EQ(kyrSetFeatureInt(dev(), "TestInt", 1005, L3), KYR_ERR_UNKNOWN);
    EXPECT_EQ(kyrSetFeatureInt(dev(), "TestInt", 27, L3), KYR_ERR_UNKNOWN);
    EXPECT_EQ(kyrSetFeatureInt(dev(), "TestInt", -5, L3), KYR_ERR_UNKNOWN);
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestInt", &value, L3), KYR_SUCCESS);
    EXPECT_EQ(value, 25);
    ASSERT_EQ(readRegister(serial(), featuretest::kIntAddress, &raw), 0);
    EXPECT_EQ(raw, 25u);

    double number = 0;
    // -2.5 has an exact binary representation, so the round trip loses nothing whatever the
    // register's floating-point width. The refused 10.5 must leave it in place.
    ASSERT_EQ(kyrSetFeatureFloat(dev(), "TestFloat", -2.5, L3), KYR_SUCCESS);
    EXPECT_EQ(kyrSetFeatureFloat(dev(), "TestFloat", 10.5, L3), KYR_ERR_UNKNOWN);
    ASSERT_EQ(kyrGetFeatureFloat(dev(), "TestFloat", &number, L3), KYR_SUCCESS);
    EXPECT_DOUBLE_EQ(number, -2.5);

    // Starts as false, so the check for true also shows that the read filled in the output.
    bool flag = false;
    ASSERT_EQ(kyrSetFeatureBool(dev(), "TestBool", true, L3), KYR_SUCCESS);
    ASSERT_EQ(kyrGetFeatureBool(dev(), "TestBool", &flag, L3), KYR_SUCCESS);
    EXPECT_TRUE(flag);

    // A failed read leaves the output as it was.
    int64_t untouched = 4711;
    EXPECT_EQ(kyrGetFeatureInt(dev(), "TestWriteOnlyInt", &untouched, L3), KYR_ERR_NO_ACCESS);
    EXPECT_EQ(untouched, 4711);
}

// An enumeration is written by entry name only, but can be read as the entry's integer value or as
// its name. The test selects "C", whose value is 30, and then shows that refused writes leave this
// selection alone.
TEST_F(FeatureAccess, EnumerationsAsIntegerAndText)
{
    const kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;
    ASSERT_EQ(kyrSetFeatureString(dev(), "TestEnum", "C", L3), KYR_SUCCESS);
    int64_t value = 0;
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestEnum", &value, L3), KYR_SUCCESS);
    EXPECT_EQ(value, 30);
    char text[16] = {};
    size_t length = sizeof(text);
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestEnum", text, &length, L3), KYR_SUCCESS);
    EXPECT_STREQ(text, "C");

    // An unknown entry and an integer write change nothing.
    EXPECT_EQ(kyrSetFeatureString(dev(), "TestEnum", "Nope", L3), KYR_ERR_NOT_FOUND);
    // A null text is refused here, whereas a string feature takes it as an empty text, as
    // `TextReadProtocol` shows.
    EXPECT_EQ(kyrSetFeatureString(dev(), "TestEnum", nullptr, L3), KYR_ERR_NOT_FOUND);
    // The typed integer write does not accept enumerations, although the integer read does, so the
    // result is the one for a wrong type.
    EXPECT_EQ(kyrSetFeatureInt(dev(), "TestEnum", 10, L3), KYR_ERR_NOT_FOUND);
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestEnum", &value, L3), KYR_SUCCESS);
    EXPECT_EQ(value, 30);
    uint32_t raw = 0;
    ASSERT_EQ(readRegister(serial(), featuretest::kEnumAddress, &raw), 0);
    // The register holds the entry's value, 30, and not its place in the list of entries.
    EXPECT_EQ(raw, 30u);

    // An entry that is not available is refused by the node map.
    EXPECT_EQ(kyrSetFeatureString(dev(), "TestEnum", "B", L3), KYR_ERR_UNKNOWN);
    ASSERT_EQ(kyrGetFeatureInt(dev(), "TestEnum", &value, L3), KYR_SUCCESS);
    EXPECT_EQ(value, 30);
}

// Covers how `length` works in both directions: it goes in as the capacity of the buffer and comes
// back as the size needed, including the terminator. Callers can therefore ask for the size first,
// allocate, and read in a second call.
TEST_F(FeatureAccess, TextReadProtocol)
{
    const kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;
    ASSERT_EQ(kyrSetFeatureString(dev(), "TestString", "hello", L3), KYR_SUCCESS);

    // Size query: a null buffer or a length of 0.
    size_t length = 0;
    char buffer[32];
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestString", buffer, &length, L3), KYR_SUCCESS);
    // "hello" has 5 characters and the terminator makes 6. The valid buffer shows that a length of
    // 0 alone is enough to make the call a size query.
    EXPECT_EQ(length, 6u);
    // With a null buffer the incoming length does not count as a capacity; 100 is simply
    // overwritten with 6.
    length = 100;
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestString", nullptr, &length, L3), KYR_SUCCESS);
    EXPECT_EQ(length, 6u);

    // Exactly large enough.
    std::memset(buffer, 'x', sizeof(buffer));
    // The buffer was filled with 'x', so neither text left from an earlier call nor a missing
    // terminator can pass the comparison.
    length = 6;
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestString", buffer, &length, L3), KYR_SUCCESS);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(length, 6u);

    // One byte short: an empty text, still success.
    std::memset(buffer, 'x', sizeof(buffer));
    // Five bytes would hold the letters but not the terminator. The text is not cut to "hell": the
    // caller gets an empty one with a success code, so success alone does not prove that the text
    // arrived.
    length = 5;
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestString", buffer, &length, L3), KYR_SUCCESS);
    EXPECT_EQ(buffer[0], '\0');

    // A buffer above the bounded copy's limit still receives the text.
    std::vector<char> large(8192, 'x');
    // The vector is filled with 'x' and has no terminator of its own, so the comparison passes
    // only if the call writes one after the text.
    length = large.size();
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestString", large.data(), &length, L3), KYR_SUCCESS);
    EXPECT_STREQ(large.data(), "hello");

    // A null text is written as an empty one.
    ASSERT_EQ(kyrSetFeatureString(dev(), "TestString", nullptr, L3), KYR_SUCCESS);
    length = 0;
    ASSERT_EQ(kyrGetFeatureString(dev(), "TestString", nullptr, &length, L3), KYR_SUCCESS);
    // Only the terminator is left. The earlier query gave 6, so this also shows that the null
    // write replaced "hello".
    EXPECT_EQ(length, 1u);
}

// Covers raw register access, which transfers bytes without a terminator, and then the life of a
// command from idle to active and back.
TEST_F(FeatureAccess, RegistersAndLongRunningCommand)
{
    const kyrModuleLevel L3 = KYR_REMOTE_DEVICE_MODULE;
    size_t length = 0;
    // Null data makes this a size query, as for texts, but the 8 is the plain register length with
    // nothing added for a terminator.
    ASSERT_EQ(kyrGetFeatureReg(dev(), "TestRegister", nullptr, &length, L3), KYR_SUCCESS);
    EXPECT_EQ(length, 8u);
    const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(kyrSetFeatureReg(dev(), "TestRegister", data, sizeof(data), L3), KYR_SUCCESS);
    char back[8] = {};
    // Set again because the length is the capacity on the way in.
    length = sizeof(back);
    ASSERT_EQ(kyrGetFeatureReg(dev(), "TestRegister", back, &length, L3), KYR_SUCCESS);
    // Compared as bytes, since register data is not text and may contain zeros.
    EXPECT_EQ(std::memcmp(back, data, sizeof(data)), 0);
    // Null data is refused even with the correct length. The table covers the opposite case, valid
    // data with a length of 0, with the same result.
    EXPECT_EQ(kyrSetFeatureReg(dev(), "TestRegister", nullptr, 8, L3), KYR_ERR_INVALID_PARAMETER);

    // Execute returns at once; the command stays active until the device
    // clears its register.
    bool active = false;
    // Checks the idle state first; otherwise the active state seen after the execute call might
    // have been there before it.
    ASSERT_EQ(kyrIsCommandActive(dev(), "TestCommand", &active, L3), KYR_SUCCESS);
    EXPECT_FALSE(active);
    ASSERT_EQ(kyrExecuteCommand(dev(), "TestCommand", L3), KYR_SUCCESS);
    ASSERT_EQ(kyrIsCommandActive(dev(), "TestCommand", &active, L3), KYR_SUCCESS);
    EXPECT_TRUE(active);
    // The test plays the device's part here: writing 0 to the command's register marks the command
    // as finished. Until then nothing clears it, so the active state above does not depend on
    // timing.
    ASSERT_EQ(writeRegister(serial(), featuretest::kCommandAddress, 0), 0);
    ASSERT_EQ(kyrIsCommandActive(dev(), "TestCommand", &active, L3), KYR_SUCCESS);
    EXPECT_FALSE(active);
}

// Checks that a feature's access mode can be queried even when the feature itself cannot be used:
// "TestUnavailable" refuses reads and writes with "no access", yet this query succeeds and reports
// "not available".
TEST_F(FeatureAccess, AccessModes)
{
    struct {
        const char* name;
        kyrAccessMode mode;
    } const cases[] = {
        {"TestInt", KYR_ACCESSMODE_READ_WRITE},         {"TestReadOnlyInt", KYR_ACCESSMODE_READ_ONLY},
        {"TestWriteOnlyInt", KYR_ACCESSMODE_WRITE_ONLY}, {"TestUnavailable", KYR_ACCESSMODE_NOT_AVAILABLE},
    };
    for (const auto& c : cases) {
        // Reset for each feature, so a call that succeeds without filling in the output cannot
        // pass with the previous feature's mode.
        kyrAccessMode mode = KYR_ACCESSMODE_UNKNOWN;
        EXPECT_EQ(kyrGetFeatureAccessMode(dev(), c.name, &mode, KYR_REMOTE_DEVICE_MODULE), KYR_SUCCESS) << c.name;
        EXPECT_EQ(mode, c.mode) << c.name;
    }
    // An unknown name leaves the output as it was.
    kyrAccessMode mode = KYR_ACCESSMODE_READ_ONLY;
    EXPECT_EQ(kyrGetFeatureAccessMode(dev(), "NoSuchFeature", &mode, KYR_REMOTE_DEVICE_MODULE), KYR_ERR_UNKNOWN);
    EXPECT_EQ(mode, KYR_ACCESSMODE_READ_ONLY);
}

// Closes the module objects directly instead of through their handles, first the stream and then
// the device. This order matters, because the last row of the first table needs a closed stream
// below a device that is still open.
TEST_F(FeatureAccess, ClosedModules)
{
    // The handles stay stored while their modules are closed underneath.
    cameras[0].stream->close();
    // The typed calls and the execute call hide the closed stream behind "not found", while the
    // register read and the command state report "not opened". The last row shows that a closed
    // stream still leads to its device, so "DeviceID" can be read at level 4.
    runTable({
        {"closed stream bool", Op::GetBool, H::Stream, "EnableFilterDriver", 5, NOT_FOUND},
        {"closed stream bool write", Op::SetBool, H::Stream, "EnableFilterDriver", 5, NOT_FOUND, 1},
        {"closed stream register", Op::GetReg, H::Stream, "StreamID", 5, KYR_ERR_NOT_OPENED},
        {"closed stream from buffer", Op::GetReg, H::Buffer, "StreamID", 5, KYR_ERR_NOT_OPENED},
        {"closed stream command", Op::Execute, H::Stream, "EnableFilterDriver", 5, NOT_FOUND},
        {"closed stream command state", Op::IsActive, H::Stream, "EnableFilterDriver", 5, KYR_ERR_NOT_OPENED},
        {"closed stream access mode", Op::AccessMode, H::Stream, "EnableFilterDriver", 5, UNKNOWN},
        {"open device from closed stream", Op::GetString, H::Stream, "DeviceID", 4, OK},
    });
    cameras[0].device->close();
    // The two register reads fail differently: the remote one at level 3 returns a converted
    // lower-level error code, the local one at level 4 returns "not opened".
    runTable({
        {"closed device int", Op::GetInt, H::Device, "TestInt", 3, NOT_FOUND},
        {"closed device register", Op::GetReg, H::Device, "TestRegister", 3, gcErrToKYRErr(-10002)},
        {"closed device local register", Op::GetReg, H::Device, "DeviceID", 4, KYR_ERR_NOT_OPENED},
        {"closed device access mode", Op::AccessMode, H::Device, "TestInt", 3, UNKNOWN},
    });
    // The other camera is not affected.
    int64_t value = 0;
    // Reads the same feature through the second camera's own handle, to show that closing one
    // device leaves the library and the other devices working.
    EXPECT_EQ(kyrGetFeatureInt(cameras[1].deviceHandle, "TestInt", &value, KYR_REMOTE_DEVICE_MODULE), OK);
}
