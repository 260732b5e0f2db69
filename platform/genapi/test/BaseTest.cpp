// Base services: environment expansion, exceptions, logging, pointers.
#include <GenICam.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace GenICam;

TEST(GenApiBase, ReplaceEnvironmentVariablesExpandsAndRaisesOnUnset)
{
    // The last argument 1 overwrites a value already in the environment, so the expansion gives
    // /a::/b whatever the process inherited. The second call removes the other name, which the
    // failing case below needs.
    setenv("KYR_GENAPI_TEST_A", "/a::/b", 1);
    unsetenv("KYR_GENAPI_TEST_UNSET");
    gcstring s = "x$(KYR_GENAPI_TEST_A)y";
    ReplaceEnvironmentVariables(s, false);
    EXPECT_EQ(s, "x/a::/by");

    gcstring bad = "$(KYR_GENAPI_TEST_UNSET)";
    EXPECT_THROW(ReplaceEnvironmentVariables(bad, false), GenericException);
    // The failed call has to leave its argument as it was, placeholder included.
    EXPECT_EQ(bad, "$(KYR_GENAPI_TEST_UNSET)");
    gcstring open = "$(KYR_GENAPI_TEST_A";
    EXPECT_THROW(ReplaceEnvironmentVariables(open, false), RuntimeException);

    // With true as the second argument the blank is written as %20; the calls above pass false.
    gcstring blank = "a b";
    ReplaceEnvironmentVariables(blank, true);
    EXPECT_EQ(blank, "a%20b");
}

TEST(GenApiBase, ExceptionCarriesDescriptionAndType)
{
    try {
        throw OUT_OF_RANGE_EXCEPTION("value %d too big", 7);
    } catch (const GenericException& e) {
        EXPECT_STREQ(e.GetDescription(), "value 7 too big");
        EXPECT_NE(std::string(e.what()).find("OutOfRangeException"), std::string::npos);
    }
}

TEST(GenApiBase, LoggerIsNamedLog4cppCategory)
{
    log4cpp::Category* c = CLogHelper::GetLogger("TLProxy");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getName(), "TLProxy");
    // Asking twice for one name gives the same pointer.
    EXPECT_EQ(c, CLogHelper::GetLogger("TLProxy"));
}

TEST(GenApiBase, EmptyPointerRaisesLogicalError)
{
    GenApi::CIntegerPtr p;
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(p);
    try {
        p->GetValue();
        // FAIL returns from the test and throws nothing, so a dereference that succeeds is
        // reported and not taken for the expected exception.
        FAIL();
    } catch (const LogicalErrorException& e) {
        EXPECT_STREQ(e.GetDescription(), "NULL pointer dereferenced");
    }
}

TEST(GenApiBase, GcstringBehavesLikeStdString)
{
    gcstring a = "abc";
    std::string s(a);
    const char* c = a;
    EXPECT_EQ(s, "abc");
    EXPECT_STREQ(c, "abc");
    EXPECT_TRUE(a == "abc");
    EXPECT_EQ(a + "d", "abcd");
}
