// The plug-ins' feature manager over the feature objects of a simulated
// camera (tests/data/plugincam.xml).
#include "FeatureManager.h"

#include "FeatureWrapper.h"
#include "PluginTestCamera.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

// Each test gets its own camera and manager, so limits, switches and values set in one test do not
// carry over into the next. Tests mostly act through `manager` and check through `camera`, which
// hands out the same feature objects.
class FeatureManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        PluginTestCamera::Options options;
        options.description = PluginTestCamera::frameworkDataFile("plugincam.xml");
        camera = std::make_unique<PluginTestCamera>(options);
        // The manager is built from the camera's feature list, so the camera has to come first.
        // The callback appends to `logs`, where tests check the level and the exact text of a
        // warning.
        manager = std::make_unique<FeatureManager>(camera->features(), [this](PlugInHostLogLevel level, const QString& text) {
            logs.push_back({level, text});
        });
    }

    // Writes straight to the feature, without the manager's snapping and clamping, so tests can
    // prepare limits and switches. ASSERT_EQ needs a function returning void; when it fails it
    // leaves this helper, not the calling test.
    void setInt(const char* name, long value) { ASSERT_EQ(camera->feature(name)->SetValue(value), 0) << name; }
    void setFloat(const char* name, double value) { ASSERT_EQ(camera->feature(name)->SetValue(value), 0) << name; }
    // Reads past the manager, as an independent check on what its writes left in the camera.
    // EXPECT_EQ is used because ASSERT_EQ cannot return from a function with a result.
    long intOf(const char* name)
    {
        long value = 0;
        EXPECT_EQ(camera->feature(name)->GetValue(value), 0) << name;
        return value;
    }
    double floatOf(const char* name)
    {
        double value = 0;
        EXPECT_EQ(camera->feature(name)->GetValue(value), 0) << name;
        return value;
    }
    // The manager over the camera's features plus `extra` at the end.
    std::unique_ptr<FeatureManager> managerWith(std::vector<std::shared_ptr<KYR::Feature>> extra)
    {
        // `auto` makes a local copy, so the extras do not get into the camera's own list. Their
        // place at the end matters where a name occurs twice, because the later feature wins the
        // lookup.
        auto features = camera->features();
        features.insert(features.end(), extra.begin(), extra.end());
        // No log function is passed here, so warnings of these managers do not show up in `logs`.
        return std::make_unique<FeatureManager>(features);
    }

    std::unique_ptr<PluginTestCamera> camera;
    std::unique_ptr<FeatureManager> manager;
    std::vector<std::pair<PlugInHostLogLevel, QString>> logs;
};

// `Exception` is named by the caller and `Call` is deduced. The handler also takes classes derived
// from `Exception`; an exception of another kind leaves the helper and fails the test through the
// framework.
template <typename Exception, typename Call>
void expectThrow(Call call, KYR::kyrErr code, const std::string& text)
{
    try {
        call();
        // ADD_FAILURE records the failure without throwing, so a call that returns normally is
        // reported with the text that was expected.
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(std::string(e.what()), text);
    }
}

} // namespace

TEST(FeatureManagerGrid, SnapsDownToTheGridFromTheMinimum)
{
    struct Case {
        double min, value, increment, expected;
    };
    // The result is the minimum plus a whole number of steps, rounded down: for {1, 4, 2}, (4 - 1)
    // / 2 = 1.5 gives one step and 1 + 2 = 3. Rounding goes towards minus infinity, so -7 in steps
    // of 3 becomes -9. The function does not clamp: 9.5 over a minimum of 10 becomes 9, below that
    // minimum. 0.3 / 0.1 comes out just under 3 in doubles, yet 0.3 has to stay on its grid point.
    const Case cases[] = {
        {0, 10, 4, 8},     {1, 4, 2, 3},       {0, 0.3, 0.1, 0.3}, {0, 0.7, 0.1, 0.7},
        {0, 12, 4, 12},    {5, 5, 3, 5},       {0, -7, 3, -9},     {0, 5.5, 0, 5.5},
        {10, 9.5, 1, 9},   {0, 1e300, 3, 1e300},
    };
    for (const Case& c : cases) {
        // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, which grid
        // products such as 7 * 0.1 need.
        EXPECT_DOUBLE_EQ(FeatureManager::GetMaxValuefromIncrement(c.min, c.value, c.increment), c.expected)
            << "min " << c.min << " value " << c.value << " increment " << c.increment;
    }
    // A plain floor of 0.7 / 0.1 would give 0.6000000000000001.
    EXPECT_EQ(FeatureManager::GetMaxValuefromIncrement(0, 0.7, 0.1), 0.7);
    // NaN compares unequal even to itself, so only isnan can check that it passes through.
    EXPECT_TRUE(std::isnan(FeatureManager::GetMaxValuefromIncrement(0, std::nan(""), 1)));
}

// An increment that is not positive and finite lays no grid: every value
// stays as it is, and nothing is divided by the increment on the way (no
// division by zero, no operation without a result).
TEST(FeatureManagerGrid, AnIncrementThatIsNotPositiveAndFiniteLaysNoGrid)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double min, value, increment;
    };
    // The rows cover what plain arithmetic would trip over: 5.5 / 0 divides by zero, a value on
    // the minimum with increment 0 gives 0 / 0, and an infinite increment gives 0 * infinity. In
    // {-inf, 5.5, 1} the increment is fine but the minimum is not: -infinity + infinity has no
    // result, so the value has to stay here too.
    const Case cases[] = {
        {0, 5.5, 0},  {3, 3, 0},   {10, -2, 0},  {0, 5.5, -0.0},         {0, 10, -4},
        {1, 1, -4},   {0, 5.5, inf}, {2, 2, inf}, {0, 5.5, -inf},         {0, 5.5, std::nan("")},
        {-inf, 5.5, 1}, {0, inf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.min << " value " << c.value << " increment " << c.increment);
        // Floating-point flags stay set until cleared, so each case starts from none. Clearing
        // after the trace message is built keeps number formatting from leaving flags that would
        // be blamed on the call.
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(FeatureManager::GetMaxValuefromIncrement(c.min, c.value, c.increment), c.value);
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0);
    }
}

TEST_F(FeatureManagerTest, IntegerWritesAreSnappedAndClampedThenReadBack)
{
    struct Case {
        long min, max, increment;
        double value;
        long expected;
    };
    // Clamping and snapping work together: with 0 to 1001 in steps of 4, 5000 is held to 1001 and
    // then drops to 1000, the last grid point. The grid starts at the minimum, not at zero: -45
    // over -50 in steps of 10 is half a step up and falls back to -50. Infinity is clamped like
    // any other number that is too large.
    const Case cases[] = {
        {0, 1000, 4, 10, 8},      {1, 1000, 2, 4, 3},      {0, 1000, 3, 5000, 999}, {0, 1000, 3, -7, 0},
        {0, 1000, 4, 1000, 1000}, {0, 1001, 4, 5000, 1000}, {0, 1000, 4, 10.9, 8},   {-50, 50, 10, -45, -50},
        {0, 1000, 4, std::numeric_limits<double>::infinity(), 1000},
    };
    for (const Case& c : cases) {
        // These three features supply the limits and increment of SnapInt, so they have to be set
        // before the write that is to obey them.
        setInt("SnapIntMin", c.min);
        setInt("SnapIntMax", c.max);
        setInt("SnapIntInc", c.increment);
        // The return value is the number after snapping and clamping, not the one passed in. The
        // direct read below shows that the camera really holds it.
        EXPECT_EQ(manager->SetValue("SnapInt", c.value), static_cast<double>(c.expected)) << "value " << c.value;
        EXPECT_EQ(intOf("SnapInt"), c.expected) << "value " << c.value;
    }
}

TEST_F(FeatureManagerTest, FloatWritesAreSnappedAndClampedThenReadBack)
{
    struct Case {
        const char* feature;
        double value, expected;
    };
    // SnapFloat: 0 to 10 in steps of 0.1; PlainFloat: 0 to 100 without increment.
    const Case cases[] = {
        {"SnapFloat", 0.3, 0.3},      {"SnapFloat", 0.7, 0.7}, {"SnapFloat", 0.75, 0.7}, {"SnapFloat", 25, 10},
        {"SnapFloat", -1, 0},         {"PlainFloat", 12.345, 12.345}, {"PlainFloat", 1000, 100},
        {"PlainFloat", -5, 0},
    };
    // 0.75 is seven and a half steps of 0.1 and drops to 0.7, while PlainFloat keeps 12.345
    // because only its limits apply. The tolerance of 1e-12 absorbs the rounding of multiples of
    // 0.1 but is far smaller than a step.
    for (const Case& c : cases) {
        EXPECT_NEAR(manager->SetValue(c.feature, c.value), c.expected, 1e-12) << c.feature << " " << c.value;
        EXPECT_NEAR(floatOf(c.feature), c.expected, 1e-12) << c.feature << " " << c.value;
    }
}

TEST_F(FeatureManagerTest, BooleanWritesAreTrueAboveZero)
{
    // The rule is "greater than zero", not "other than zero": -1 gives false. NaN gives false as
    // well, because no comparison with it holds.
    const std::pair<double, double> cases[] = {{0.5, 1}, {0, 0}, {2, 1}, {-1, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager->SetValue("FlagBool", c.first), c.second) << c.first;
        // Starting from the opposite of the expected value makes a read that fills in nothing show
        // up as a failure.
        bool value = !c.second;
        camera->feature("FlagBool")->GetValue(value);
        EXPECT_EQ(value, c.second != 0) << c.first;
    }
}

TEST_F(FeatureManagerTest, NumberWritesThatCannotBeMadeThrowAndWriteNothing)
{
    // The exception carries the camera's error code, and its text is the one errForLog gives for
    // that code. The read afterwards shows that the old value 7 survived.
    expectThrow<KYR::NoAccessException>([&] { manager->SetValue("ReadOnlyInt", 9); }, KYR::KYR_ERR_NO_ACCESS,
                                        KYR::errForLog(KYR::KYR_ERR_NO_ACCESS));
    EXPECT_EQ(intOf("ReadOnlyInt"), 7);

    // LockSwitch takes away write access to LockedInt while the test runs, so the manager has to
    // ask for the access at the time of the write.
    setInt("LockSwitch", 1);
    EXPECT_THROW(manager->SetValue("LockedInt", 9), KYR::NoAccessException);
    EXPECT_EQ(intOf("LockedInt"), 5);

    // A number that is no number is not written to an integer.
    EXPECT_THROW(manager->SetValue("SnapInt", std::nan("")), KYR::InvalidValueException);

    // A failed write passes its code on.
    auto wrapper = std::make_shared<FeatureWrapper>(camera->feature("SnapInt"), "Wrapped");
    // The wrapper fails just this operation, so the manager gets as far as the write itself. The
    // error code then decides the exception type: KYR_ERR_IO becomes IOErrorException.
    wrapper->fail(FeatureWrapper::Op::SetValue, KYR::KYR_ERR_IO);
    auto withWrapper = managerWith({wrapper});
    EXPECT_THROW(withWrapper->SetValue("Wrapped", 8), KYR::IOErrorException);
}

TEST_F(FeatureManagerTest, NumbersToOtherTypesChangeNothing)
{
    camera->feature("TextValue")->SetValue(std::string("keep"));
    // For a feature that takes no number, SetValue returns its argument although nothing was
    // written. The result therefore does not tell a caller that the feature changed; the text read
    // afterwards does.
    EXPECT_EQ(manager->SetValue("TextValue", 5.0), 5.0);
    EXPECT_EQ(manager->GetStringValue("TextValue"), "keep");
    // The number is not taken as the index or value of an entry: GainMode stays on Lo.
    EXPECT_EQ(manager->SetValue("GainMode", 1.0), 1.0);
    EXPECT_EQ(manager->GetStringValue("GainMode"), "Lo");
    EXPECT_EQ(manager->SetValue("ResetCounters", 3.0), 3.0);
}

TEST_F(FeatureManagerTest, HugeRangesConvertWithoutOverflow)
{
    // Converting 1e30 to long is undefined in C++, so the number has to be limited while it is
    // still a double. Where long has 64 bits, its maximum is itself not exact as a double and
    // rounds up to 2^63, which makes even the limit too large to cast back. The read through intOf
    // compares whole numbers and so catches an error of one.
    EXPECT_EQ(manager->SetValue("HugeInt", 1e30), static_cast<double>(std::numeric_limits<long>::max()));
    EXPECT_EQ(intOf("HugeInt"), std::numeric_limits<long>::max());
    EXPECT_EQ(manager->SetValue("HugeInt", 12345), 12345.0);
}

TEST_F(FeatureManagerTest, TextWritesReportWhatTheCameraKept)
{
    // The text form returns the entry the camera holds after the write. Comparing it with the text
    // passed in is how a caller notices a refusal: asking for Nope returns Hi.
    EXPECT_EQ(manager->SetValue("GainMode", QString("Hi")), "Hi");
    // An entry the enumeration does not have is refused without an exception.
    EXPECT_EQ(manager->SetValue("GainMode", QString("Nope")), "Hi");
    EXPECT_EQ(manager->SetValue("TextValue", QString("Zeilen")), "Zeilen");
    // With two names, the write goes to the first one the manager holds, here TextValue.
    EXPECT_EQ(manager->SetValue("Missing", "TextValue", QString("alt")), "alt");
}

TEST_F(FeatureManagerTest, ReadingNumbersByType)
{
    setInt("SnapInt", 12);
    EXPECT_EQ(manager->GetValue("SnapInt"), 12.0);
    EXPECT_DOUBLE_EQ(manager->GetValue("PlainFloat"), 0.5);
    camera->feature("FlagBool")->SetValue(true);
    EXPECT_EQ(manager->GetValue("FlagBool"), 1.0);

    // A type without a numeric reading does not throw; it yields the lowest double as a marker and
    // logs a warning. The count of one below also shows that the integer, float and boolean reads
    // logged nothing.
    EXPECT_EQ(manager->GetValue("TextValue"), std::numeric_limits<double>::lowest());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].first, PlugInHostLogWarning);
    EXPECT_EQ(logs[0].second,
              "Feature TextValue is not a integer nor floating point type. Cannot be converted to double type!");

    // Three outcomes have to be told apart: a real step such as 4, 0 for a number feature without
    // increment, and -1 with a warning for a type that has none. An increment of 0 fits
    // GetMaxValuefromIncrement, which lays no grid for it.
    EXPECT_EQ(manager->GetIncrement("SnapInt"), 4.0);
    EXPECT_DOUBLE_EQ(manager->GetIncrement("SnapFloat"), 0.1);
    EXPECT_EQ(manager->GetIncrement("PlainFloat"), 0.0);
    EXPECT_EQ(manager->GetIncrement("GainMode"), -1.0);
    EXPECT_EQ(logs.back().second, "Feature GainMode has no increament!");

    // Without a log function the warnings are dropped.
    FeatureManager silent(camera->features());
    EXPECT_EQ(silent.GetValue("TextValue"), std::numeric_limits<double>::lowest());
}

TEST_F(FeatureManagerTest, AlternativeNamesAndTheirErrors)
{
    setInt("SnapInt", 16);
    // Names are tried in order and the first one held is used. When both exist, as in the next
    // call, SnapInt's 16 is returned and not PlainFloat's 0.5.
    EXPECT_EQ(manager->GetValue("Missing", "SnapInt"), 16.0);
    EXPECT_EQ(manager->GetValue("SnapInt", "PlainFloat"), 16.0);
    // An empty name is passed over, so an unused alternative may be left blank.
    EXPECT_EQ(manager->GetValue("MissingA", "", "SnapInt"), 16.0);
    // When nothing matches, the error names the last name that is not empty: MissingB here, and
    // again when an empty third name follows it.
    expectThrow<KYR::NotFoundException>([&] { manager->GetValue("MissingA", "MissingB"); }, KYR::KYR_ERR_NOT_FOUND,
                                        "Feature MissingB was not found!");
    expectThrow<KYR::NotFoundException>([&] { manager->GetValue("MissingA", "MissingB", ""); },
                                        KYR::KYR_ERR_NOT_FOUND, "Feature MissingB was not found!");
    expectThrow<KYR::NotFoundException>([&] { manager->GetFeatureByName("Gone"); }, KYR::KYR_ERR_NOT_FOUND,
                                        "Feature Gone was not found!");

    // Exists is the query that answers false for an unknown name; the availability and writability
    // queries throw instead.
    EXPECT_FALSE(manager->Exists("Gone"));
    EXPECT_TRUE(manager->Exists("SnapInt"));
    EXPECT_THROW(manager->GetIsFeatureAvailable("Gone"), KYR::NotFoundException);
    EXPECT_THROW(manager->GetIsFeatureWritable("Gone"), KYR::NotFoundException);

    // GetFeatureName picks the first name that is held and returns an empty text, without an
    // exception, when none is.
    EXPECT_EQ(manager->GetFeatureName({"Gone", "SnapInt"}), "SnapInt");
    EXPECT_EQ(manager->GetFeatureName({"Gone", "Lost"}), "");
}

TEST_F(FeatureManagerTest, NamesComeFromTheFeatureObjects)
{
    // The later of two features of one name wins; a feature whose name cannot
    // be read is not found by name.
    auto alias = std::make_shared<FeatureWrapper>(camera->feature("SnapFloat"), "SnapInt");
    auto nameless = std::make_shared<FeatureWrapper>(camera->feature("PlainFloat"), "Nameless");
    // The failure has to be set before the manager is built, because the names used for lookup are
    // read from the features at that point.
    nameless->fail(FeatureWrapper::Op::GetName, KYR::KYR_ERR_IO);
    auto withExtras = managerWith({alias, nameless});
    // The alias wraps SnapFloat under the name SnapInt and comes last in the list, so the name now
    // leads to a float feature.
    EXPECT_TRUE(withExtras->GetIsFloatFeature("SnapInt"));
    EXPECT_FALSE(withExtras->Exists("Nameless"));

    auto renamed = std::make_shared<FeatureWrapper>(camera->feature("GainMode"), "Renamed");
    auto withRenamed = managerWith({renamed});
    EXPECT_EQ(withRenamed->GetFeatureName({"Renamed"}), "Renamed");
    // This failure comes after the lookup names were taken, so Renamed is still found. The
    // returned name is asked from the feature object again, and that fails: the result is empty,
    // and SnapInt is not tried.
    renamed->fail(FeatureWrapper::Op::GetName, KYR::KYR_ERR_IO);
    EXPECT_EQ(withRenamed->GetFeatureName({"Renamed", "SnapInt"}), "");
}

TEST_F(FeatureManagerTest, AvailabilityAndWritability)
{
    EXPECT_TRUE(manager->GetIsFeatureAvailable("OptionalInt"));
    // Availability is asked anew on each call, so the same manager sees the feature go away when
    // the switch changes.
    setInt("AvailableSwitch", 0);
    EXPECT_FALSE(manager->GetIsFeatureAvailable("OptionalInt"));

    EXPECT_TRUE(manager->GetIsWritable("LockedInt"));
    setInt("LockSwitch", 1);
    EXPECT_FALSE(manager->GetIsWritable("LockedInt"));
    EXPECT_FALSE(manager->GetIsFeatureWritable("LockedInt"));
    EXPECT_FALSE(manager->GetIsFeatureWritable("ReadOnlyInt"));

    // A failed query: false from the forgiving forms, an exception from the
    // strict one.
    auto wrapper = std::make_shared<FeatureWrapper>(camera->feature("SnapInt"), "Wrapped");
    // Only a failed query is forgiven this way. An unknown name still makes both forgiving forms
    // throw, as AlternativeNamesAndTheirErrors checks.
    wrapper->fail(FeatureWrapper::Op::IsAvailable, KYR::KYR_ERR_IO);
    wrapper->fail(FeatureWrapper::Op::IsWritable, KYR::KYR_ERR_IO);
    auto withWrapper = managerWith({wrapper});
    EXPECT_FALSE(withWrapper->GetIsFeatureAvailable("Wrapped"));
    EXPECT_FALSE(withWrapper->GetIsFeatureWritable("Wrapped"));
    EXPECT_THROW(withWrapper->GetIsWritable("Wrapped"), KYR::IOErrorException);
}

TEST_F(FeatureManagerTest, RangeQueries)
{
    // 1001 is not a multiple of 4, so the camera's maximum and the highest value that can be
    // written differ. The manager reports the latter, 250 * 4 = 1000.
    setInt("SnapIntMax", 1001);
    setInt("SnapInt", 20);
    bool writable = false;
    // None of the expected results is -1, so an output that was not filled in is noticed.
    double min = -1, max = -1, increment = -1;
    EXPECT_EQ(manager->GetValueIsWritableRangeIncrement("SnapInt", &writable, &min, &max, &increment), 20.0);
    EXPECT_TRUE(writable);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 1000.0); // snapped to the grid
    EXPECT_EQ(increment, 4.0);

    // Without an increment there is no grid to snap to, and the maximum stays at 100.
    EXPECT_DOUBLE_EQ(manager->GetValueRange("PlainFloat", &min, &max), 0.5);
    EXPECT_EQ(max, 100.0);

    // An increment that cannot be read: 1 for integers with the maximum as it
    // is, 0.01 for floats.
    auto integer = std::make_shared<FeatureWrapper>(camera->feature("SnapInt"), "NoIncInt");
    auto floating = std::make_shared<FeatureWrapper>(camera->feature("SnapFloat"), "NoIncFloat");
    integer->fail(FeatureWrapper::Op::GetIncrement, KYR::KYR_ERR_IO);
    floating->fail(FeatureWrapper::Op::GetIncrement, KYR::KYR_ERR_IO);
    auto withWrappers = managerWith({integer, floating});
    withWrappers->GetValueRangeIncrement("NoIncInt", &min, &max, &increment);
    EXPECT_EQ(increment, 1.0);
    // The wrapped feature still has a maximum of 1001; a result of 1000 would mean that the real
    // increment of 4 had been used after all.
    EXPECT_EQ(max, 1001.0);
    withWrappers->GetValueRangeIncrement("NoIncFloat", &min, &max, &increment);
    EXPECT_EQ(increment, 0.01);

    writable = true;
    expectThrow<KYR::InvalidParameterException>(
        [&] { manager->GetValueIsWritableRangeIncrement("GainMode", &writable, &min, &max, &increment); },
        KYR::KYR_ERR_INVALID_PARAMETER, "Feature type not supporting min/max/inc!");
    EXPECT_TRUE(writable);
}

TEST_F(FeatureManagerTest, DisplayNamesAndTooltips)
{
    // For an enumeration the display name is that of the current entry, not of the feature, so it
    // changes from Low to High with the write below. The tooltip follows the entry in the same
    // way, while SnapInt answers with its own texts.
    EXPECT_EQ(manager->GetDisplayName("GainMode"), "Low");
    camera->feature("GainMode")->SetValue(std::string("Hi"));
    EXPECT_EQ(manager->GetDisplayName("GainMode"), "High");
    EXPECT_EQ(manager->GetTooltip("GainMode"), "High gain");
    EXPECT_EQ(manager->GetDisplayName("SnapInt"), "Snapped integer");
    EXPECT_EQ(manager->GetTooltip("SnapInt"), "An integer on a grid");
    // A tooltip for an unknown name is empty instead of an exception.
    EXPECT_EQ(manager->GetTooltip("Gone"), "");

    // Unknown names are logged and skipped.
    EXPECT_EQ(manager->GetDisplayName("Gone", "GainMode"), "High");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().first, PlugInHostLogError);
    EXPECT_EQ(logs.back().second, "Feature Gone was not found!");

    // An enumeration that gives no display names has none.
    auto wrapper = std::make_shared<FeatureWrapper>(camera->feature("GainMode"), "Wrapped");
    wrapper->fail(FeatureWrapper::Op::GetDisplayNames, KYR::KYR_ERR_IO);
    EXPECT_EQ(managerWith({wrapper})->GetDisplayName("Wrapped"), "");
}

TEST_F(FeatureManagerTest, EnumerationEntries)
{
    // Only entries available at the moment are listed. Boost depends on EntrySwitch and is missing
    // until that is set to 1.
    EXPECT_EQ(manager->GetAvailableEnumEntries("GainMode"), QStringList({"Lo", "Hi"}));
    // The map leads from entry name to display name. QMap sorts by key, so Hi comes before Lo
    // here, unlike in the list above.
    EXPECT_EQ(manager->GetAvailableEnumEntriesWithDisplayName("GainMode"),
              (QMap<QString, QString>{{"Hi", "High"}, {"Lo", "Low"}}));
    // Asking for an entry that is not available throws NotFoundException rather than returning
    // false.
    EXPECT_THROW(manager->GetIsFeatureValueAvailable("GainMode", "Boost"), KYR::NotFoundException);

    setInt("EntrySwitch", 1);
    EXPECT_EQ(manager->GetAvailableEnumEntries("GainMode"), QStringList({"Lo", "Hi", "Boost"}));
    EXPECT_TRUE(manager->GetIsFeatureValueAvailable("GainMode", "Boost"));

    EXPECT_EQ(manager->GetWritableEnumValue("GainMode"), "Lo");
    EXPECT_EQ(manager->GetDataType("GainMode"), KYR::KYR_ENUMERATION_TYPE);

    // The current entry's record; the text fields it does not fill stay
    // blank-led.
    camera->feature("DeviceErrorMessage")->SetValue(std::string("Overheat"));
    const KYR::kyrFeatureParameter record = manager->GetFeatureEnum("DeviceErrorMessage");
    // The record's texts are character arrays of fixed size. strnlen stops at the end of the
    // array, so the comparison does not rely on a terminating zero.
    EXPECT_EQ(std::string(record.displayName, strnlen(record.displayName, sizeof record.displayName)), "Overheat");
    EXPECT_EQ(record.valueUnit[0], ' ');
}

TEST_F(FeatureManagerTest, OperationsOnOneFeatureObject)
{
    double value = 0;
    long min = 0;
    // The output pointer is valid here, so the message can only come from the null feature. The
    // calls that follow pass a real feature and leave out one output at a time.
    expectThrow<KYR::InvalidParameterException>([&] { FeatureManager::GetValue<double>(nullptr, &value); },
                                                KYR::KYR_ERR_INVALID_PARAMETER, "Feature was nullptr!");
    const auto feature = camera->feature("SnapInt");
    expectThrow<KYR::InvalidParameterException>([&] { FeatureManager::GetValue<double>(feature, nullptr); },
                                                KYR::KYR_ERR_INVALID_PARAMETER, "Output value was nullptr!");
    expectThrow<KYR::InvalidParameterException>([&] { FeatureManager::GetIncrement<long>(feature, nullptr); },
                                                KYR::KYR_ERR_INVALID_PARAMETER, "Output increment was nullptr!");
    // With both outputs null, the minimum is reported; the next call gives a valid minimum so that
    // the check of the maximum is reached.
    expectThrow<KYR::InvalidParameterException>(
        [&] { FeatureManager::GetRange<long>(feature, nullptr, nullptr); }, KYR::KYR_ERR_INVALID_PARAMETER,
        "Output min was nullptr!");
    expectThrow<KYR::InvalidParameterException>([&] { FeatureManager::GetRange<long>(feature, &min, nullptr); },
                                                KYR::KYR_ERR_INVALID_PARAMETER, "Output max was nullptr!");
    // A read of the wrong kind passes the feature's code on.
    EXPECT_THROW(FeatureManager::GetRange<double>(feature, &value, &value), KYR::NotAvailableException);

    EXPECT_TRUE(manager->RunCommand("ResetCounters"));
    EXPECT_THROW(manager->GetCategory("SnapInt"), std::logic_error);
}
