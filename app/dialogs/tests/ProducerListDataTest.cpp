// Producer lists: merging the SDK's producers with the saved lists, the
// folder filters, the environment folders and the "DefaultProducers" group
// of TMV.ini, also when that file is missing or broken.
#include "dialogs/producerListData.h"

#include "DialogTestSupport.h"

#include <QFile>

using namespace DialogTest;

namespace {

// The lists key their entries by UTF-8 std::string, while the test environment hands out paths as
// QString.
std::string s(const QString& text) { return text.toUtf8().toStdString(); }

// The keys come out in the list's own order, so comparing them with a literal vector checks the
// sorting as well as the content.
std::vector<std::string> keys(const ProducerListData::PathList& list) { return mapToVecKey(list); }

std::vector<std::string> strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& entry : list)
        out.push_back(s(entry));
    return out;
}

// A new fixture object is made for each test, so no test sees the folders or the TMV.ini of
// another through env.
class ProducerListDataTest : public ::testing::Test {
protected:
    Environment env;
};

// The SDK's producers are passed as b, a and a third one in a folder that the producer path does
// not name. Both lists come out as a, b, and TMV.ini holds the same when the constructor returns:
// filtering, sorting and saving need no further call.
TEST_F(ProducerListDataTest, SdkProducersAreOfferedSelectedAndSaved)
{
    const QString a = env.fakeProducer("gentl", "a.cti");
    const QString b = env.fakeProducer("gentl", "b.cti");
    env.setProducerPath({env.folder("gentl")});

    ProducerListData data({b, a, env.folder("gone") + "/c.cti"});

    EXPECT_EQ(keys(data.availableList), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_EQ(keys(data.selectedList), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_TRUE(data.searchPathList.empty());
    EXPECT_EQ(strings(env.iniList("ProducerList")), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_EQ(strings(env.iniList("SelectedProducerList")), (std::vector<std::string>{s(a), s(b)}));
    // An empty list leaves no key at all in the file, not a key with an empty value.
    EXPECT_FALSE(env.iniHas("AdditionalSearchPath"));
}

// "/a::/b:" has one empty piece between the double colon and another after the last colon; /a and
// /b remain.
TEST_F(ProducerListDataTest, EnvironmentFoldersAreSplitAtColonsWithoutEmptyPieces)
{
    qputenv("GENICAM_GENTL64_PATH", "/a::/b:");
    ProducerListData data({});
    EXPECT_EQ(keys(data.envVarSearchPathList), (std::vector<std::string>{"/a", "/b"}));

    // Read once per object.
    qputenv("GENICAM_GENTL64_PATH", "/c");
    // The constructor has filled the list already, so this call must neither replace it with /c
    // nor append to it.
    data.createEnvVarSearchPathList();
    EXPECT_EQ(keys(data.envVarSearchPathList), (std::vector<std::string>{"/a", "/b"}));
}

// The file a.cti exists and both the SDK and TMV.ini name it, but no producer path is set and no
// folder is saved, so it lies in no known folder and is dropped.
TEST_F(ProducerListDataTest, WithoutFoldersEverythingIsDroppedAndTheKeysGoButOtherSettingsStay)
{
    const QString a = env.fakeProducer("gentl", "a.cti");
    // The [Settings] group stands for what other parts of the program keep in the same file;
    // saving must remove its own keys without touching that group.
    writeFile(env.iniPath(), "[Settings]\nDraw_Images=2\n\n[DefaultProducers]\nProducerList=" + a.toUtf8() +
                                 "\nSelectedProducerList=" + a.toUtf8() + "\n");

    ProducerListData data({a});

    EXPECT_TRUE(data.availableList.empty());
    EXPECT_TRUE(data.selectedList.empty());
    EXPECT_FALSE(env.iniHas("ProducerList"));
    EXPECT_FALSE(env.iniHas("SelectedProducerList"));
    EXPECT_EQ(QSettings(env.iniPath(), QSettings::IniFormat).value("Settings/Draw_Images").toInt(), 2);
}

// Both objects get the same SDK list {a, b} and differ in the saved selection: b exists and
// becomes the whole selection, while x and y do not exist and leave it empty.
TEST_F(ProducerListDataTest, SavedSelectionReplacesTheSdkSelectionWhenItsFilesExist)
{
    const QString a = env.fakeProducer("gentl", "a.cti");
    const QString b = env.fakeProducer("gentl", "b.cti");
    env.setProducerPath({env.folder("gentl")});

    writeFile(env.iniPath(), "[DefaultProducers]\nSelectedProducerList=" + b.toUtf8() + "\n");
    // Building this temporary saves as well, so TMV.ini is written again before the next case.
    EXPECT_EQ(keys(ProducerListData({a, b}).selectedList), std::vector<std::string>{s(b)});

    // All saved files missing: nothing is selected, not even the SDK's producers.
    writeFile(env.iniPath(), "[DefaultProducers]\nSelectedProducerList=/nowhere/x.cti, /nowhere/y.cti\n");
    ProducerListData missing({a, b});
    EXPECT_TRUE(missing.selectedList.empty());
    EXPECT_EQ(keys(missing.availableList), (std::vector<std::string>{s(a), s(b)}));
    // An empty selection restricts nothing: the answer for a is true although selectedList does
    // not hold it.
    EXPECT_TRUE(missing.isProducerToBeSelected(s(a)));
}

// Three objects are built one after the other on the same TMV.ini, each starting from what the one
// before saved. The SDK list is empty, so x and y come from the saved settings.
TEST_F(ProducerListDataTest, SavedFoldersKeepTheirProducersAndLoseWhatIsGone)
{
    const QString extra = env.folder("extra");
    const QString x = env.fakeProducer("extra", "x.cti");
    const QString y = env.fakeProducer("extra", "y.cti");
    const QString envFolder = env.folder("gentl");
    env.setProducerPath({envFolder});
    // QSettings reads a value with commas as a string list, so each key here holds two entries.
    writeFile(env.iniPath(), "[DefaultProducers]\nAdditionalSearchPath=" + extra.toUtf8() + ", " +
                                 envFolder.toUtf8() + "\nProducerList=" + x.toUtf8() + ", " + y.toUtf8() + "\n");

    ProducerListData first({});
    EXPECT_EQ(keys(first.searchPathList), std::vector<std::string>{s(extra)}); // the environment folder is not taken
    EXPECT_EQ(keys(first.availableList), (std::vector<std::string>{s(x), s(y)}));
    EXPECT_EQ(strings(env.iniList("AdditionalSearchPath")), std::vector<std::string>{s(extra)});

    // The file goes between two objects: existence is tested on loading, and the shortened list is
    // written back.
    ASSERT_TRUE(QFile::remove(y));
    ProducerListData second({});
    EXPECT_EQ(keys(second.availableList), std::vector<std::string>{s(x)});
    EXPECT_EQ(strings(env.iniList("ProducerList")), std::vector<std::string>{s(x)});

    // A folder whose producers are all gone goes as well.
    ASSERT_TRUE(QFile::remove(x));
    ProducerListData third({});
    EXPECT_TRUE(third.searchPathList.empty());
    EXPECT_FALSE(env.iniHas("AdditionalSearchPath"));
}

// removeUnwantedProducerData decides twice per row: whether the producer lies in a listed folder,
// and whether the folder still has a producer. The two tests compare differently: with "p/"
// listed, x.cti stays while the folder itself is dropped.
TEST_F(ProducerListDataTest, FolderFiltersCompareFoldersAsWritten)
{
    const QString p = env.folder("p");
    const QString x = env.fakeProducer("p", "x.cti");
    const QString sub = env.fakeProducer("p/sub", "z.cti");

    struct Case {
        const char* name;
        QString folder;
        QString producer;
        bool producerKept;
        bool folderKept;
    };
    const Case cases[] = {
        {"exact folder", p, x, true, true},
        {"trailing slash passes the producer test only", p + "/", x, true, false},
        {"folder names are case-sensitive", p.toUpper(), x, false, false},
        {"only the folder that holds the file counts", p, sub, false, false},
    };
    for (const Case& c : cases) {
        // Names the row in the output when one of its checks fails.
        SCOPED_TRACE(c.name);
        ProducerListData data({});
        // Emptied so that just this row's folder and producer take part, whatever the constructor
        // loaded.
        data.searchPathList.clear();
        data.availableList.clear();
        data.selectedList.clear();
        data.addSearchPath(s(c.folder));
        data.addProducerToAvailableList(s(c.producer));
        data.removeUnwantedProducerData();
        EXPECT_EQ(data.availableList.count(s(c.producer)) == 1, c.producerKept);
        EXPECT_EQ(data.searchPathList.count(s(c.folder)) == 1, c.folderKept);
    }
}

// A path added twice is held once, the three add methods ignore empty text, and /env is refused as
// a search path because the environment names it already.
TEST_F(ProducerListDataTest, ListOperationsKeepOrderedSetsWithoutEmptyEntries)
{
    // Must come before data is built, as the constructor reads the environment folders and does
    // not look again.
    env.setProducerPath({"/env"});
    ProducerListData data({});
    data.addProducerToAvailableList("/a/x.cti");
    data.addProducerToAvailableList("/a/x.cti");
    data.addProducerToAvailableList("");
    data.addProducerToSelectedList("/a/x.cti");
    data.addProducerToSelectedList("");
    data.addSearchPath("");
    data.addSearchPath("/env");
    data.addSearchPath("/a");
    EXPECT_EQ(keys(data.availableList), std::vector<std::string>{"/a/x.cti"});
    EXPECT_EQ(keys(data.selectedList), std::vector<std::string>{"/a/x.cti"});
    EXPECT_EQ(keys(data.searchPathList), std::vector<std::string>{"/a"});
    EXPECT_FALSE(data.isProducerToBeSelected("/a/y.cti"));

    // Removal from the available list reaches the selection too. That empties it, so the question
    // about y.cti, answered with false above, is now answered with true.
    data.removeProducerFromAvailableList("/a/x.cti");
    EXPECT_TRUE(data.selectedList.empty());
    EXPECT_TRUE(data.isProducerToBeSelected("/a/y.cti"));
}

// B is byte 66 and a is byte 97, so B/p.cti comes first; a sort that ignores case would put
// a/p.cti first.
TEST_F(ProducerListDataTest, ListsAreSavedInAscendingByteOrder)
{
    const QString upper = env.fakeProducer("B", "p.cti");
    const QString lower = env.fakeProducer("a", "p.cti");
    env.setProducerPath({env.folder("a"), env.folder("B")});
    ProducerListData data({lower, upper});
    EXPECT_EQ(strings(env.iniList("ProducerList")), (std::vector<std::string>{s(upper), s(lower)}));
}

// The header of the second group lacks its closing bracket. The lists are still filled from the
// SDK's producers, but saving is given up with a message, so the Draw_Images setting is not lost.
TEST_F(ProducerListDataTest, AnIniFileThatCannotBeParsedIsReportedAndLeftAlone)
{
    const QString a = env.fakeProducer("gentl", "a.cti");
    env.setProducerPath({env.folder("gentl")});
    const QByteArray broken = "[Settings]\nDraw_Images=2\n[DefaultProducers\nProducerList=" + a.toUtf8() + "\n";
    writeFile(env.iniPath(), broken);
    // The log is shared by the whole program; cleared here, it can hold the message below from
    // this object alone.
    Log::instance().clear();

    ProducerListData data({a});

    EXPECT_EQ(keys(data.availableList), std::vector<std::string>{s(a)});
    EXPECT_EQ(readFile(env.iniPath()), broken);
    EXPECT_TRUE(Log::instance().contains("The producer lists were not saved to " + s(env.iniPath())));
}

TEST_F(ProducerListDataTest, CreateTakesTheProducersTheSdkFindsAndWritesAMissingFile)
{
    const QString a = env.fakeProducer("gentl", "a.cti");
    const QString b = env.fakeProducer("gentl", "b.cti");
    env.fakeProducer("gentl", "notes.txt");
    env.setProducerPath({env.folder("gentl")});
    // Has to exist before create() is called: the next test shows that without it the lists stay
    // empty.
    Sdk sdk;

    ProducerListData data = ProducerListData::create();

    EXPECT_EQ(keys(data.availableList), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_EQ(keys(data.selectedList), (std::vector<std::string>{s(a), s(b)}));
    EXPECT_TRUE(QFile::exists(env.iniPath()));
    EXPECT_EQ(strings(env.iniList("SelectedProducerList")), (std::vector<std::string>{s(a), s(b)}));
}

// Empty lists have no keys to save, yet the file itself must exist afterwards.
TEST_F(ProducerListDataTest, CreateWithoutSdkGivesEmptyListsAndStillWritesTheFile)
{
    ProducerListData data = ProducerListData::create();
    EXPECT_TRUE(data.availableList.empty());
    EXPECT_TRUE(QFile::exists(env.iniPath()));
}

} // namespace
