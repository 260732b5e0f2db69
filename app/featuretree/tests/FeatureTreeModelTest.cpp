// The feature tree model on the simulated camera: the tree it builds per
// visibility level and module, what it shows per feature type, how edits
// reach the camera, and how it follows the camera's invalidations.
#include "DeepTree.h"
#include "ObjectRig.h"
#include "TreeRig.h"
#include "UnimplementedGroups.h"

#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeItem.h"
#include "featuretree/FeatureTreeModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace treetest;

namespace {

// Fixture that stacks a camera rig, the manager of its remote features and the model under test.
// The lower layers are made for each test, the model only by build(), so that a test can first put
// the camera into the state the tree is to be built from. The lookup helpers search the current
// model by feature name on each call.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<Rig>();
        // The rig hands over a raw pointer, which the fixture owns from here on.
        manager.reset(rig->remoteManager());
    }
    // Goes from top to bottom: the model works on the manager's pointer and the manager on the
    // rig's camera, so each must be gone before what it uses.
    void TearDown() override
    {
        model.reset();
        manager.reset();
        rig.reset();
    }

    // Replaces the model, with the old one destroyed before the new one is made. Indexes and
    // signal spies taken from an earlier build do not carry over and have to be made again.
    FeatureTreeModel* build(KYR::kyrFeatureVisibility level = KYR::KYR_VISIBILITY_GURU, bool readOnly = false)
    {
        model.reset();
        model = std::make_unique<FeatureTreeModel>(manager.get(), readOnly, level, nullptr);
        return model.get();
    }

    // Gives the index in the name column, or an invalid one when the tree does not hold the
    // feature; valueCell() leads from there to the value column.
    QModelIndex feature(const char* name) const { return findFeature(model.get(), name); }
    QVariant text(const char* name) const { return valueCell(feature(name)).data(); }
    // Returns a copy of the record as it is now, so a test has to call it again to see a later
    // change.
    kyrFeatureData record(const char* name) const { return recordOf(feature(name)); }

    // Waits until the model shows `expected` as the feature's value.
    bool waitForValue(const char* name, const QVariant& expected)
    {
        // The lambda fetches the record anew on each call; a copy taken once would never change.
        return waitFor([&] { return record(name).value == expected; });
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<FeatureManagerQt> manager;
    std::unique_ptr<FeatureTreeModel> model;
};

} // namespace

// ------------------------------------------------------------------ building

TEST_F(ModelTest, TreeFollowsCategoryOrderAndListsSharedFeaturesOnce)
{
    build();
    // Qt's tester checks the model's structure now and again whenever it signals a change. In
    // fatal mode the first broken rule ends the test program.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The root category itself is no row: its children form the top level. "RootValue" is a plain
    // feature that sits there beside the categories.
    EXPECT_EQ(rowNames(model.get()),
              QStringList({"Basic Settings", "Formats", "ExpertControl", "Commands", "Dependencies", "RootValue"}));
    const QModelIndex basic = model->index(0, 0);
    const QStringList basicRows = rowNames(model.get(), basic);
    EXPECT_EQ(basicRows.first(), "Width");
    EXPECT_TRUE(basicRows.contains("Shared"));
    EXPECT_FALSE(basicRows.contains("Hidden")) << "invisible features are never shown";
    // "Shared" is listed under "Basic" first, so the expert category keeps
    // only its own child.
    EXPECT_EQ(rowNames(model.get(), model->index(2, 0)), QStringList({"ExpertChild"}));
    EXPECT_EQ(feature("Shared").parent(), basic);

    // Structure of the indexes.
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_FALSE(model->parent(basic).isValid());
    // Both cells of a row point to the same item; the column only selects what is shown of it.
    EXPECT_EQ(model->index(0, 1, basic).internalPointer(), model->index(0, 0, basic).internalPointer());
    // Children hang below the name column only, so the value cell of a category has no rows.
    EXPECT_EQ(model->rowCount(model->index(0, 1)), 0);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole), "Property");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole), "Value");
    EXPECT_FALSE(model->headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // The tree's shape comes from the camera's description, so views cannot add or remove rows.
    EXPECT_FALSE(model->insertRows(0, 1, QModelIndex()));
    EXPECT_FALSE(model->removeRows(0, 1, QModelIndex()));
}

TEST_F(ModelTest, VisibilityLevelDecidesWhatIsBuilt)
{
    // What a visibility level is expected to let in.
    struct Case {
        KYR::kyrFeatureVisibility level;
        bool expertCategory;
        bool guruFeature;
    };
    for (const Case& c : {Case{KYR::KYR_VISIBILITY_BEGINNER, false, false},
                          Case{KYR::KYR_VISIBILITY_EXPERT, true, false}, Case{KYR::KYR_VISIBILITY_GURU, true, true}}) {
        // The camera stays the same throughout; only the level passed to the new model differs.
        build(c.level);
        SCOPED_TRACE(c.level);
        // A category above the level takes its whole subtree with it, also
        // a beginner feature in it.
        EXPECT_EQ(feature("ExpertControl").isValid(), c.expertCategory);
        EXPECT_EQ(feature("ExpertChild").isValid(), c.expertCategory);
        EXPECT_EQ(feature("GuruValue").isValid(), c.guruFeature);
        EXPECT_FALSE(feature("Hidden").isValid());
        EXPECT_TRUE(feature("Width").isValid());
    }
}

TEST_F(ModelTest, FeatureBelowUnavailableCategoryIsMarkedNotAvailable)
{
    build();
    // Unavailability is handed down while building: the counter is marked because of the category
    // above it, yet keeps its own name in the record.
    EXPECT_EQ(record("Service").parameter.accessMode, KYR::KYR_ACCESSMODE_NOT_AVAILABLE);
    const kyrFeatureData counter = record("ServiceCounter");
    EXPECT_EQ(counter.parameter.accessMode, KYR::KYR_ACCESSMODE_NOT_AVAILABLE);
    EXPECT_STREQ(counter.parameter.name, "ServiceCounter");

    rig->writeInt("ServiceUnlocked", 1);
    // The tree is built again after unlocking, so this checks a fresh build and not a refresh of
    // the old rows.
    build();
    EXPECT_EQ(record("ServiceCounter").parameter.accessMode, KYR::KYR_ACCESSMODE_READ_WRITE);
}

TEST_F(ModelTest, UnreadableFeatureKeepsItsPlaceAndLaterComesBack)
{
    // "Quotient" and "Scaled" divide by "Divisor": with 0 they cannot be read.
    rig->writeInt("Divisor", 0);
    // Counted before the build, so that only log entries written from here on can raise the
    // number.
    const int before = objtest::SimCamera::logged("GEVGetFeatureParameter(Quotient)");
    build();

    const kyrFeatureData quotient = record("Quotient");
    EXPECT_STREQ(quotient.parameter.name, "Quotient");
    // The type is known although reading failed, so the row still has an identity; only the value
    // is missing and the access mode says not available.
    EXPECT_EQ(quotient.parameter.type, KYR::KYR_INT_TYPE);
    EXPECT_EQ(quotient.parameter.accessMode, KYR::KYR_ACCESSMODE_NOT_AVAILABLE);
    EXPECT_FALSE(quotient.value.isValid());
    EXPECT_GT(objtest::SimCamera::logged("GEVGetFeatureParameter(Quotient)"), before);
    // The features after it carry their own descriptions, not its leftovers.
    const kyrFeatureData divisor = record("Divisor");
    EXPECT_STREQ(divisor.parameter.name, "Divisor");
    EXPECT_EQ(divisor.value, QVariant(qlonglong(0)));
    EXPECT_EQ(divisor.parameter.maximumInt, 10);

    // The filter hides it until it can be read again.
    FeatureTreeFilterModel filter(nullptr);
    filter.setSourceModel(model.get());
    EXPECT_FALSE(findFeature(&filter, "Quotient").isValid());
    rig->writeInt("Divisor", 4);
    // Reads the children of the category again before it returns, so no waiting is needed. With
    // the divisor at 4 the quotient is 100 / 4 = 25, and the filter lets the row in again.
    model->updateAllChildItems("Dependencies");
    EXPECT_EQ(record("Quotient").value, QVariant(qlonglong(25)));
    EXPECT_TRUE(findFeature(&filter, "Quotient").isValid());
}

TEST(ModelModules, EveryModuleLevelOfTheSimulatedCameraBuilds)
{
    Rig rig("");
    // A module with one category and one string feature that its tree must contain.
    struct Case {
        ModuleQt* module;
        const char* category;
        const char* feature;
    };
    InterfaceQt* interface = rig.camera->getInterface();
    ASSERT_NE(interface, nullptr);
    for (const Case& c : {Case{rig.camera.get(), "DeviceControl", "DeviceModelName"},
                          Case{interface, "InterfaceInformation", "InterfaceID"},
                          Case{interface->parentModule(), "SystemInformation", "TLVendorName"},
                          Case{rig.camera->getLocalDevice(), "DeviceInformation", "DeviceID"}}) {
        SCOPED_TRACE(c.category);
        ASSERT_NE(c.module, nullptr);
        // Declared before the model, so it is destroyed after it; the model only borrows the
        // pointer.
        std::unique_ptr<FeatureManagerQt> manager(c.module->getFeatureManager());
        FeatureTreeModel model(manager.get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_TRUE(rowNames(&model).contains(c.category));
        const QModelIndex index = findFeature(&model, c.feature);
        ASSERT_TRUE(index.isValid());
        // The cell must show some text, but which one is left open, since only the building of the
        // tree matters here.
        EXPECT_FALSE(valueCell(index).data().toString().isEmpty());
        EXPECT_EQ(recordOf(index).parameter.type, KYR::KYR_STRING_TYPE);
    }
    // The camera's own tree: invisible features stay out, guru ones are in.
    std::unique_ptr<FeatureManagerQt> manager(rig.camera->getFeatureManager());
    FeatureTreeModel camera(manager.get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    EXPECT_FALSE(findFeature(&camera, "TLParamsLocked").isValid());
    EXPECT_TRUE(findFeature(&camera, "MaintenanceAccessCode").isValid());
    // The unit is appended to the number with a space in between.
    EXPECT_EQ(valueCell(findFeature(&camera, "DeviceTemperature")).data(), "41.25 C");
    EXPECT_EQ(valueCell(findFeature(&camera, "ExposureTime")).data(), "50 us");
}

// ------------------------------------------------------------------ hostile descriptions

namespace {

// The features of a real module with a feature tree of the test's own making.
class OwnTree : public KYR::FeatureManagerInterface {
public:
    OwnTree(std::shared_ptr<KYR::FeatureManagerInterface> features, std::shared_ptr<KYR::FeatureTreeNode> root)
        : m_features(std::move(features)), m_root(std::move(root))
    {
    }
    std::vector<std::shared_ptr<KYR::Feature>> getFeatures() const override { return m_features->getFeatures(); }
    // The one answer that does not come from the wrapped manager.
    std::shared_ptr<KYR::FeatureTreeNode> getFeatureTreeRoot() const override { return m_root; }
    void getValue(const char* n, KYR::kyrFeatureParameter& r) const override { m_features->getValue(n, r); }
    void setValue(const char* n, long v) override { m_features->setValue(n, v); }
    void setValue(const char* n, double v) override { m_features->setValue(n, v); }
    void setValue(const char* n, const std::string& v) override { m_features->setValue(n, v); }
    void setValue(const char* n, bool v) override { m_features->setValue(n, v); }
    void getValue(const char* n, long& v) const override { m_features->getValue(n, v); }
    void getValue(const char* n, double& v) const override { m_features->getValue(n, v); }
    void getValue(const char* n, std::string& v) const override { m_features->getValue(n, v); }
    void getValue(const char* n, bool& v) const override { m_features->getValue(n, v); }
    void execute(const char* n) const override { m_features->execute(n); }
    std::shared_ptr<KYR::Feature> getFeature(const char* n) const override { return m_features->getFeature(n); }

private:
    std::shared_ptr<KYR::FeatureManagerInterface> m_features;
    std::shared_ptr<KYR::FeatureTreeNode> m_root;
};

} // namespace

TEST(ModelHostileDescriptions, NodeListedBelowItselfIsLeftOutThereWithOneWarning)
{
    Rig rig;
    const std::shared_ptr<KYR::FeatureManagerInterface> features = rig.camera->moduleInterface()->getFeatureManager();
    // Makes a node for a feature of the camera and links it both ways: the node gets its parent,
    // and the parent lists the node. A null parent makes a root, which nobody lists yet.
    auto node = [&](const char* name, const std::shared_ptr<KYR::FeatureTreeNode>& parent) {
        auto made = std::make_shared<KYR::FeatureTreeNode>(features->getFeature(name), parent);
        if (parent) {
            parent->children.push_back(made);
        }
        return made;
    };
    // "Root" lists itself; "Basic" lists "Width" and then itself.
    auto root = node("Root", nullptr);
    // The root's entry for itself comes first in its list, so the builder must skip it and still
    // go on to "Basic" and "Formats".
    root->children.push_back(root);
    auto basic = node("Basic", root);
    node("Width", basic);
    // Here the circle comes last, after a proper child, so both positions are covered.
    basic->children.push_back(basic);
    node("Formats", root);

    FeatureManagerQt manager(std::make_shared<OwnTree>(features, root), nullptr);
    // Remembered so that the checks below count only the warnings of this model.
    const int rootBefore = objtest::SimCamera::logged("\"Root\" is listed below itself");
    const int basicBefore = objtest::SimCamera::logged("\"Basic\" is listed below itself");
    {
        // The model lives in its own block so that the warnings are counted after it is gone:
        // building and tearing down together may log only one per node.
        FeatureTreeModel model(&manager, false, KYR::KYR_VISIBILITY_GURU, nullptr);
        EXPECT_EQ(rowNames(&model), QStringList({"Basic Settings", "Formats"}));
        EXPECT_EQ(rowNames(&model, model.index(0, 0)), QStringList({"Width"}));
        EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
    }
    EXPECT_EQ(objtest::SimCamera::logged("\"Root\" is listed below itself") - rootBefore, 1);
    EXPECT_EQ(objtest::SimCamera::logged("\"Basic\" is listed below itself") - basicBefore, 1);
    root->children.clear(); // the circles hold the nodes otherwise
    basic->children.clear();
}

TEST(ModelHostileDescriptions, ChainOfTwoHundredThousandCategoriesIsBuiltRefreshedAndTornDown)
{
    // All on the test's own thread: opening the camera, building, walking,
    // refreshing and tearing down the model, and closing.
    constexpr int kLevels = 200000;
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/chain.xml").toStdString();
    objtest::writeCategoryChain(path, kLevels);
    // The second argument is a piece of JSON, starting with its comma, that points the simulated
    // camera to the description just written.
    objtest::SimCamera sim(objtest::simConfig(1, ",\"description\":\"" + path + "\""));
    sim.start();
    auto camera = std::make_unique<objtest::TestCamera>(sim.device(0));
    camera->open(KYR::KYR_ACCESS_EXCLUSIVE, 5000);
    {
        FeatureManagerQt manager(camera->getFeatureManager(), nullptr);
        auto model = std::make_unique<FeatureTreeModel>(&manager, false, KYR::KYR_VISIBILITY_GURU, nullptr);

        int depth = 0;
        QModelIndex index = model->index(0, 0);
        ASSERT_EQ(index.data(FeatureNameRole).toString(), "C0");
        // Follows the only child down until a row has none. "C0" is depth 0, so the last category
        // is reached after 199999 steps and "Gain" after one more, which makes the depth equal to
        // the number of levels.
        while (model->rowCount(index) == 1) {
            index = model->index(0, 0, index);
            ++depth;
        }
        EXPECT_EQ(depth, kLevels);
        EXPECT_EQ(index.data(FeatureNameRole).toString(), "Gain");
        EXPECT_EQ(model->rowCount(index), 0);
        // The lookup by name has to reach the deepest row and return the same index as the walk.
        EXPECT_EQ(model->indexOfFeature("Gain"), index);
        EXPECT_EQ(recordOf(index).value, QVariant(qlonglong(3)));

        // A refresh of the whole chain reaches its end.
        ASSERT_EQ(KYR::kyrSetFeatureInt(camera->nativeHandle(), "Gain", 7, KYR::KYR_REMOTE_DEVICE_MODULE),
                  KYR::KYR_SUCCESS);
        // Starts at the top of the chain although the changed feature is at its end: the refresh
        // covers the whole subtree and not only the direct children.
        model->updateAllChildItems("C0");
        EXPECT_EQ(recordOf(index).value, QVariant(qlonglong(7)));
    }
    camera->close();
    camera.reset();
}

TEST(ModelHostileDescriptions, CameraWhoseOnlyCategoryListsItselfGivesAnEmptyTree)
{
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/self.xml").toStdString();
    objtest::writeSelfListingCategory(path);
    objtest::SimCamera sim(objtest::simConfig(1, ",\"description\":\"" + path + "\""));
    sim.start();
    auto camera = std::make_unique<objtest::TestCamera>(sim.device(0));
    camera->open(KYR::KYR_ACCESS_EXCLUSIVE, 5000);
    {
        FeatureManagerQt manager(camera->getFeatureManager(), nullptr);
        FeatureTreeModel model(&manager, false, KYR::KYR_VISIBILITY_GURU, nullptr);
        EXPECT_EQ(model.rowCount(), 0);
        // The root has no index of its own, so looking up its name gives an invalid one.
        EXPECT_FALSE(model.indexOfFeature("Root").isValid());
    }
    camera->close();
    camera.reset();
}

// Groups whose features are all not implemented are built, and the filter
// hides them as it hides what is not available: no empty group is shown.
TEST(ModelHostileDescriptions, GroupsOfFeaturesThatAreNotImplementedAreHidden)
{
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/groups.xml").toStdString();
    objtest::writeUnimplementedGroups(path);
    objtest::SimCamera sim(objtest::simConfig(1, ",\"description\":\"" + path + "\""));
    sim.start();
    auto camera = std::make_unique<objtest::TestCamera>(sim.device(0));
    camera->open(KYR::KYR_ACCESS_EXCLUSIVE, 5000);
    {
        FeatureManagerQt manager(camera->getFeatureManager(), nullptr);
        FeatureTreeModel model(&manager, false, KYR::KYR_VISIBILITY_GURU, nullptr);
        FeatureTreeFilterModel filter(nullptr);
        filter.setSourceModel(&model);
        // The model keeps the three groups; hiding the empty ones is left to the filter.
        EXPECT_EQ(rowNames(&model), QStringList({"ImageFormatControl", "AnalogControl", "DigitalIOControl"}));
        EXPECT_EQ(rowNames(&filter), QStringList({"ImageFormatControl"}));
        EXPECT_EQ(rowNames(&filter, filter.index(0, 0)), QStringList({"Width"}));
        // Takes an index of the source model, not of the filter, so it can be asked about rows
        // that the filter does not show.
        EXPECT_FALSE(filter.isAllParentNodesVisible(findFeature(&model, "AnalogControl")));
        EXPECT_FALSE(filter.isAllParentNodesVisible(findFeature(&model, "DigitalIOControl")));
    }
    camera->close();
    camera.reset();
}

// ------------------------------------------------------------------ values and flags

TEST_F(ModelTest, ValueCellTextsPerTypeAndRepresentation)
{
    // Written before build(), so the cells show what was read while building and no invalidation
    // has to be awaited.
    rig->writeInt("Width", 50);
    rig->writeFloat("ExposureTime", 100.0);
    rig->writeBool("Reverse", true);
    rig->writeString("UserName", "cam-1");
    rig->writeInt("ModeReg", 1);
    // Shown as an address, one byte per part: C0 is 192, A8 is 168, followed by 0 and 1.
    rig->writeInt("Address", 0xC0A80001);
    // Six bytes do not fit into 32 bits, hence the long constant. The leading 00 must appear in
    // the text.
    rig->writeInt("Mac", 0x0011223344AALL);
    rig->writeInt("Mask", 255);
    build();

    struct Case {
        const char* feature;
        QVariant text;
    };
    // "Mode" shows the display name of the entry, "Mono 10", while edits use the entry name
    // "Mono10". A command has an empty text, which is not the same as no text at all.
    for (const Case& c : {Case{"Width", "50"}, Case{"Gain", "1.50 dB"}, Case{"ExposureTime", "100 US"},
                          Case{"Reverse", "On"}, Case{"UserName", "cam-1"}, Case{"Mode", "Mono 10"},
                          Case{"Address", "192.168.0.1"}, Case{"Mac", "00-11-22-33-44-AA"}, Case{"Mask", "0xFF"},
                          Case{"UserSetLoad", ""}}) {
        EXPECT_EQ(text(c.feature), c.text) << c.feature;
    }
    EXPECT_EQ(feature("ExposureTime").data(), "exposureTIME") << "column 0 shows the display name";
    EXPECT_EQ(valueCell(feature("Reverse")).data(Qt::CheckStateRole), Qt::Checked);
    // Only booleans answer the check state role; a valid answer for other types would make a view
    // draw a check box.
    EXPECT_FALSE(valueCell(feature("Width")).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(valueCell(feature("Width")).data(Qt::EditRole).isValid());
    EXPECT_EQ(feature("Width").data(Qt::ToolTipRole), "Pixels per line");
    EXPECT_TRUE(feature("Basic").data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(feature("Width").data(Qt::FontRole).isValid());
    EXPECT_EQ(valueCell(feature("DeviceStatus")).data(Qt::BackgroundRole).value<QBrush>().color(), QColor("#00b140"));
    // The status colour belongs to the value cell alone; the name cell stays plain.
    EXPECT_FALSE(feature("DeviceStatus").data(Qt::BackgroundRole).isValid());

    // Negative hexadecimal numbers, a failed device status, an enumeration
    // whose current entry is not offered, and a number in a locale with
    // group separators.
    rig->writeInt("Mask", -255);
    rig->writeString("DeviceStatus", "DEV_STATUS_ERROR");
    // The service lock is opened around the write and closed again. The register keeps its 2, so
    // the camera still reports "Factory" although that entry is no longer among those offered.
    rig->writeInt("ServiceUnlocked", 1);
    rig->writeInt("ModeReg", 2);
    rig->writeInt("ServiceUnlocked", 0);
    rig->writeFloat("LineRate", 1234.5);
    // The default locale is shared by the whole program, so it is saved here and put back at the
    // end. The checks in between do not leave the function when they fail, so the last line is
    // reached.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    build();
    // The sign follows the prefix: -255 becomes "0x", then "-FF".
    EXPECT_EQ(text("Mask"), "0x-FF");
    EXPECT_EQ(valueCell(feature("DeviceStatus")).data(Qt::BackgroundRole).value<QBrush>().color(), QColor("#dc143c"));
    EXPECT_EQ(record("Mode").value, "Factory");
    // The record still holds the entry's name, but with no offered entry to match it the cell
    // gives no text.
    EXPECT_FALSE(text("Mode").isValid());
    // This locale would write "1,234.5"; the cell must leave out the group separator.
    EXPECT_EQ(text("LineRate"), "1234.5 Hz");
    QLocale::setDefault(previous);
}

TEST_F(ModelTest, CommandCellReportsWhetherTheCommandCanRunNow)
{
    build();
    QSignalSpy spy(model.get(), &FeatureTreeModel::commandAccessModeChanged);
    // The returned text does not matter: reading a command's value cell is what makes the model
    // emit the signal, with the current state as its second argument.
    valueCell(feature("Trigger")).data();
    rig->writeInt("TriggerLock", 1);
    valueCell(feature("Trigger")).data();
    // Has to stop the test when it fails, because the next lines access both signals by position.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(1).toBool());
    EXPECT_FALSE(spy.at(1).at(1).toBool());
}

TEST_F(ModelTest, FlagsFollowAccessModeTypeAndReadOnlyModel)
{
    build();
    struct Case {
        const char* feature;
        Qt::ItemFlags flags;
    };
    // What the value cell of a writable feature allows. The name cell can be selected and is
    // enabled whatever the access mode, but is never editable.
    const Qt::ItemFlags editable = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    for (const Case& c : {Case{"Width", editable}, Case{"Secret", editable}, Case{"Status", Qt::ItemIsSelectable},
                          Case{"Reverse", editable | Qt::ItemIsUserCheckable}}) {
        EXPECT_EQ(model->flags(valueCell(feature(c.feature))), c.flags) << c.feature;
        EXPECT_EQ(model->flags(feature(c.feature)), Qt::ItemIsSelectable | Qt::ItemIsEnabled) << c.feature;
    }
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);

    // In a read-only model, value cells of writable features get the same flags as a read-only
    // feature in a normal one.
    build(KYR::KYR_VISIBILITY_GURU, true);
    for (const char* name : {"Width", "Secret", "Gain", "UserSetLoad"}) {
        EXPECT_EQ(model->flags(valueCell(feature(name))), Qt::ItemIsSelectable) << name;
    }
    // The check box stays so that the state can be seen, but without the enabled flag it cannot be
    // clicked.
    EXPECT_EQ(model->flags(valueCell(feature("Reverse"))), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
}

// ------------------------------------------------------------------ editing

TEST_F(ModelTest, EditsWriteExactlyWhatIsGivenAndOnlyWhenItDiffers)
{
    rig->writeInt("Width", 50);
    build();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex width = valueCell(feature("Width"));

    // The count of writes at the camera's port shows whether an edit really went out; the return
    // value cannot, as it is also true when nothing had to be sent.
    const uint64_t writes = rig->portWrites();
    EXPECT_TRUE(model->setData(width, qlonglong(50), Qt::EditRole));
    EXPECT_EQ(rig->portWrites(), writes) << "the value it already has is not sent";
    EXPECT_EQ(changed.count(), 0);

    EXPECT_TRUE(model->setData(width, qlonglong(54), Qt::EditRole));
    EXPECT_EQ(rig->readInt("Width"), 54);
    EXPECT_EQ(text("Width"), "54");
    // One accepted edit gives exactly one change signal; the skipped edit before it gave none.
    EXPECT_EQ(changed.count(), 1);

    // A value the camera refuses leaves the item as it was.
    EXPECT_FALSE(model->setData(width, qlonglong(7), Qt::EditRole));
    EXPECT_EQ(rig->readInt("Width"), 54);
    EXPECT_EQ(text("Width"), "54");
    EXPECT_EQ(changed.count(), 1);

    // Booleans take the check state; other types refuse it.
    const QModelIndex reverse = valueCell(feature("Reverse"));
    EXPECT_TRUE(model->setData(reverse, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(rig->readBool("Reverse"));
    EXPECT_EQ(reverse.data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_FALSE(model->setData(width, int(Qt::Checked), Qt::CheckStateRole));

    // Text is accepted under the user role as well as the edit role.
    EXPECT_TRUE(model->setData(valueCell(feature("UserName")), QString("line 3"), Qt::UserRole));
    EXPECT_EQ(rig->readString("UserName"), "line 3");

    // Enumerations are written by entry name, every time.
    const QModelIndex mode = valueCell(feature("Mode"));
    EXPECT_TRUE(model->setData(mode, QString("Mono10"), Qt::EditRole));
    EXPECT_EQ(rig->readInt("Mode"), 1);
    // Unlike the integer above, an entry that is already set is sent again, so the number of
    // writes must grow.
    const uint64_t before = rig->portWrites();
    EXPECT_TRUE(model->setData(mode, QString("Mono10"), Qt::EditRole));
    EXPECT_GT(rig->portWrites(), before);

    EXPECT_FALSE(model->setData(QModelIndex(), 1, Qt::EditRole));
    // The display role is for reading only; a write under it is refused even for a writable cell.
    EXPECT_FALSE(model->setData(width, 1, Qt::DisplayRole));
}

TEST_F(ModelTest, WriteThatCannotBeReadBackShowsTheWrittenValue)
{
    build();
    // Set after the build, so "Scaled" starts with a record that could be read, and only reading
    // back after the edit fails.
    rig->writeInt("Divisor", 0);
    // "Scaled" is written as value * Divisor and read as raw / Divisor (its
    // slope varies: it has no bounds to compute, so the write is checked
    // against none).
    EXPECT_TRUE(model->setData(valueCell(feature("Scaled")), qlonglong(5), Qt::EditRole));
    const kyrFeatureData scaled = record("Scaled");
    EXPECT_EQ(scaled.value, QVariant(qlonglong(5)));
    EXPECT_STREQ(scaled.parameter.name, "Scaled");
    EXPECT_EQ(scaled.parameter.accessMode, KYR::KYR_ACCESSMODE_READ_WRITE);
}

TEST_F(ModelTest, CommandsRunAndTheirFollowUpsFollowTheDisplayName)
{
    build();
    QSignalSpy reset(model.get(), &FeatureTreeModel::deviceResetClicked);
    // Must exist before the first command, because the message box opens while setData() is still
    // running. It notes each box as title and text with a bar in between.
    BoxAnswerer boxes;

    // Display name "usersetload": the box opens (names compare without case).
    EXPECT_TRUE(model->setData(valueCell(feature("UserSetLoad")), QVariant(), Qt::EditRole));
    EXPECT_EQ(boxes.seen, QStringList({"User Set Control|Load User Setting successful!"}));
    // The register behind the command shows that it ran, independently of the box.
    EXPECT_EQ(rig->readInt("UserSetLoadReg"), 1);

    // Display name "User Set Save": runs, but no box.
    EXPECT_TRUE(model->setData(valueCell(feature("UserSetSave")), QVariant(), Qt::EditRole));
    EXPECT_EQ(rig->readInt("UserSetSaveReg"), 1);
    // Still one entry, the box of the load command.
    EXPECT_EQ(boxes.seen.size(), 1);

    EXPECT_TRUE(model->setData(valueCell(feature("DeviceReset")), QVariant(), Qt::EditRole));
    // The model only reports the reset; reacting to it is left to whoever is connected to the
    // signal.
    EXPECT_EQ(reset.count(), 1);

    // A locked command is refused and reported as such.
    rig->writeInt("TriggerLock", 1);
    EXPECT_FALSE(model->setData(valueCell(feature("Trigger")), QVariant(), Qt::EditRole));
}

TEST_F(ModelTest, PollingFlagAndRecordRoles)
{
    build();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex width = valueCell(feature("Width"));
    EXPECT_TRUE(width.data(PollingEnabledRole).toBool());
    // Setting and reading the flag use two different roles. The change is silent, as the count of
    // change signals below confirms: nothing visible in the row differs.
    EXPECT_TRUE(model->setData(width, false, SetPollingEnabledRole));
    EXPECT_FALSE(width.data(PollingEnabledRole).toBool());
    EXPECT_FALSE(feature("Width").data(PollingEnabledRole).toBool()) << "both columns carry the flag";
    EXPECT_EQ(changed.count(), 0);

    kyrFeatureData replaced = record("Width");
    replaced.value = qlonglong(77);
    // Puts a complete record into the row. Unlike the polling flag this does send a change signal,
    // since the shown text may be different.
    EXPECT_TRUE(model->setData(width, QVariant::fromValue(replaced), SetFeatureDataRole));
    EXPECT_EQ(text("Width"), "77");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(width.data(PollingEnabledRole).toBool()) << "a new record keeps the flag";
    EXPECT_EQ(feature("Width").data(FeatureNameRole), "Width");
}

// ------------------------------------------------------------------ invalidation

TEST_F(ModelTest, SelectorChangeRefreshesTheSelectedFeature)
{
    build();
    EXPECT_EQ(record("Selected").value, QVariant(qlonglong(100)));
    // The write goes to the camera past the model, which learns of it through the invalidation of
    // "Selected"; hence the wait.
    rig->writeEnum("Selector", "Second");
    EXPECT_TRUE(waitForValue("Selected", qlonglong(200)));
    EXPECT_EQ(text("Selected"), "200");
}

TEST_F(ModelTest, PolledFeatureFollowsTheCameraUnlessItsPollingIsOff)
{
    build();
    ASSERT_TRUE(model->setData(valueCell(feature("Humidity")), false, SetPollingEnabledRole));
    // Changes the register beneath the features, so no feature write announces it and only the
    // camera's polling can notice. "Humidity" is changed first, so that it is not behind
    // "Temperature" when the latter arrives.
    rig->pokeRegister(0x164, 55);
    rig->pokeRegister(0x160, 37);
    // The camera's poll reaches the tree without any write through it.
    EXPECT_TRUE(waitForValue("Temperature", qlonglong(37)));
    // Both are polled alike; the one with polling off stays as it was ...
    EXPECT_TRUE(waitFor([&] { return rig->readInt("Humidity") == 55; }));
    // A second round gives a late update of "Humidity" time to arrive before its row is checked
    // for still being 0.
    rig->pokeRegister(0x160, 38);
    EXPECT_TRUE(waitForValue("Temperature", qlonglong(38)));
    EXPECT_EQ(record("Humidity").value, QVariant(qlonglong(0)));
    // ... until its parent is refreshed as a whole.
    model->updateAllChildItems("Dependencies");
    EXPECT_EQ(record("Humidity").value, QVariant(qlonglong(55)));
}

TEST_F(ModelTest, LoweredMaximumClampsAndWritesTheValue)
{
    rig->writeInt("Limit", 800);
    build();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The value 800 now lies above the maximum of 500. The model not only shows 500 but also
    // writes it, as the reading from the camera below proves.
    rig->writeInt("LimitMax", 500);
    EXPECT_TRUE(waitForValue("Limit", qlonglong(500)));
    EXPECT_EQ(record("Limit").parameter.maximumInt, 500);
    EXPECT_EQ(rig->readInt("Limit"), 500);
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ModelTest, FloatRangeChangeWithValueInsideWritesNothing)
{
    build();
    const double before = rig->readFloat("Level");
    rig->writeFloat("LevelMax", 400.0);
    // Waits for the new maximum, because the value itself is not going to change and could not
    // tell when the invalidation has been handled.
    EXPECT_TRUE(waitFor([&] { return record("Level").parameter.maximumFloat == 400.0; }));
    EXPECT_EQ(record("Level").value, QVariant(before));
    EXPECT_EQ(rig->readFloat("Level"), before);
}

TEST_F(ModelTest, AccessModeChangeReplacesTheRecordAndTheFlags)
{
    build();
    // The index is used again after the change: the record is replaced in its row, so the row does
    // not move.
    const QModelIndex guarded = valueCell(feature("Guarded"));
    ASSERT_TRUE(model->flags(guarded) & Qt::ItemIsEditable);
    rig->writeInt("GuardLock", 1);
    EXPECT_TRUE(waitFor([&] { return record("Guarded").parameter.accessMode == KYR::KYR_ACCESSMODE_READ_ONLY; }));
    EXPECT_FALSE(model->flags(guarded) & Qt::ItemIsEditable);
}

TEST_F(ModelTest, UnavailableFeatureLeavesTheFilterAndComesBack)
{
    build();
    FeatureTreeFilterModel filter(nullptr);
    filter.setSourceModel(model.get());
    ASSERT_TRUE(findFeature(&filter, "Optional").isValid());
    rig->writeInt("OptionalOn", 0);
    // Only the filter drops the row. The model keeps it with its name, so that the feature can be
    // matched and shown again later.
    EXPECT_TRUE(waitFor([&] { return !findFeature(&filter, "Optional").isValid(); }));
    EXPECT_STREQ(record("Optional").parameter.name, "Optional");
    rig->writeInt("OptionalOn", 1);
    EXPECT_TRUE(waitFor([&] { return findFeature(&filter, "Optional").isValid(); }));
}

TEST_F(ModelTest, InvalidationThatCannotBeReadKeepsTheRowAndWritesNothing)
{
    build();
    ASSERT_EQ(record("Quotient").value, QVariant(qlonglong(100)));
    const int warnings = objtest::SimCamera::logged("Quotient could not be read");
    // Taken before the divisor is changed, so the final comparison covers that change as well as
    // the model's reaction to it.
    const uint64_t writes = rig->portWrites();
    rig->writeInt("Divisor", 0);
    // The value stays the same, so the log entry is the only sign that the invalidation has been
    // handled.
    EXPECT_TRUE(waitFor([&] { return objtest::SimCamera::logged("Quotient could not be read") > warnings; }));
    const kyrFeatureData quotient = record("Quotient");
    // An existing row keeps its last value and access mode when reading fails. This differs from
    // building, where a feature that cannot be read is marked as not available.
    EXPECT_EQ(quotient.value, QVariant(qlonglong(100)));
    EXPECT_EQ(quotient.parameter.accessMode, KYR::KYR_ACCESSMODE_READ_ONLY);
    EXPECT_EQ(rig->portWrites(), writes);
}

TEST_F(ModelTest, InvalidationOnlyReplacesRecordsThatShowADifference)
{
    rig->writeInt("Width", 50); // inside its range: nothing to clamp
    build();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    // Same value, range and access: nothing changes for an integer, nor
    // for an enumeration read again just as its row holds it (a polled one
    // is read every second) ...
    model->OnFeatureInvalidated("Width");
    model->OnFeatureInvalidated("Mode");
    EXPECT_EQ(changed.count(), 0);
    // ... but an enumeration counts as changed by anything of its record:
    // a text that differs from the camera's (an integer differing only
    // there stays as it is) ...
    for (const char* name : {"Mode", "Width"}) {
        kyrFeatureData stale = record(name);
        stale.tooltip = "stale";
        ASSERT_TRUE(model->setData(valueCell(feature(name)), QVariant::fromValue(stale), SetFeatureDataRole));
    }
    // Putting the stale records in sent change signals of its own, which must not be counted.
    changed.clear();
    model->OnFeatureInvalidated("Mode");
    model->OnFeatureInvalidated("Width");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(record("Mode").tooltip, "stale");
    EXPECT_EQ(record("Width").tooltip, "stale");
    // ... or its entry.
    rig->pokeRegister(0x114, 1);
    model->OnFeatureInvalidated("Mode");
    // Counted since the last clear: one signal for the tooltip and one for the entry.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(text("Mode"), "Mono 10");
    changed.clear();

    // A feature directly under the root item is never refreshed by
    // invalidations; names the tree does not hold are ignored.
    rig->writeInt("RootValue", 10);
    model->OnFeatureInvalidated("RootValue");
    model->OnFeatureInvalidated("NoSuchFeature");
    // The camera has 10 by now, while the row keeps the 9 it was built with.
    EXPECT_EQ(record("RootValue").value, QVariant(qlonglong(9)));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ModelTest, FeatureGoingUnavailableMarksOnlyItsDirectChildren)
{
    build();
    // "GateRaw" is the value of "GateEnable" and so its child in the tree.
    ASSERT_EQ(feature("GateRaw").parent(), feature("GateEnable"));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    rig->writeInt("GateOn", 0);
    // Waits for the child, not for the feature itself, since its mark is the indirect effect being
    // tested.
    EXPECT_TRUE(waitFor([&] { return record("GateRaw").parameter.accessMode == KYR::KYR_ACCESSMODE_NOT_AVAILABLE; }));
    EXPECT_EQ(record("GateEnable").parameter.accessMode, KYR::KYR_ACCESSMODE_NOT_AVAILABLE);
    EXPECT_STREQ(record("GateEnable").parameter.name, "GateEnable");
    // At least one signal for the parent's row and one for the child's.
    EXPECT_GE(changed.count(), 2);

    // Available again: the child stays marked until it is refreshed.
    rig->writeInt("GateOn", 1);
    EXPECT_TRUE(waitFor([&] { return record("GateEnable").parameter.accessMode == KYR::KYR_ACCESSMODE_READ_WRITE; }));
    EXPECT_EQ(record("GateRaw").parameter.accessMode, KYR::KYR_ACCESSMODE_NOT_AVAILABLE);
    // Works for a feature that has children just as for a category, and is what brings the child
    // back here.
    model->updateAllChildItems("GateEnable");
    EXPECT_EQ(record("GateRaw").parameter.accessMode, KYR::KYR_ACCESSMODE_READ_WRITE);

}

// ------------------------------------------------------------------ filter

TEST_F(ModelTest, FilterHidesUnavailableAndMatchesDisplayNamesKeepingParents)
{
    build();
    FeatureTreeFilterModel filter(nullptr);
    filter.setSourceModel(model.get());
    // The filter is checked as a model of its own, also while the changing expressions below add
    // and remove rows.
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_FALSE(findFeature(&filter, "Service").isValid());
    EXPECT_FALSE(findFeature(&filter, "ServiceCounter").isValid());
    EXPECT_TRUE(findFeature(&filter, "Status").isValid()) << "read-only features are shown";
    EXPECT_TRUE(filter.isAllParentNodesVisible(findFeature(model.get(), "Width")));
    EXPECT_TRUE(filter.isAllParentNodesVisible(findFeature(model.get(), "Basic")));
    // The answer covers the row's own state and that of the rows above it, which is why a feature
    // below an unavailable category fails.
    EXPECT_FALSE(filter.isAllParentNodesVisible(findFeature(model.get(), "ServiceCounter")));

    // Display names only, without regard to case: "LineRate" is shown as
    // "Exposure Time".
    filter.setFilterRegExp(QRegExp("exposure", Qt::CaseInsensitive, QRegExp::FixedString));
    EXPECT_EQ(rowNames(&filter), QStringList({"Basic Settings"}));
    EXPECT_EQ(rowNames(&filter, filter.index(0, 0)), QStringList({"exposureTIME", "Exposure Time"}));
    filter.setFilterRegExp(QRegExp("LineRate", Qt::CaseInsensitive, QRegExp::FixedString));
    // The feature exists and is available, but "LineRate" is its internal name and not the one
    // displayed, so nothing is left.
    EXPECT_EQ(filter.rowCount(), 0);

    // A matching category shows without its non-matching children.
    filter.setFilterRegExp(QRegExp("formats", Qt::CaseInsensitive, QRegExp::FixedString));
    EXPECT_EQ(rowNames(&filter), QStringList({"Formats"}));
    EXPECT_EQ(filter.rowCount(filter.index(0, 0)), 0);

    // Long display names survive whole.
    filter.setFilterRegExp(QRegExp("two hundred characters", Qt::CaseInsensitive, QRegExp::FixedString));
    // The first child of the first category still shown. The filter has removed the other rows, so
    // its position in the model does not matter.
    const QModelIndex longName = filter.index(0, 0, filter.index(0, 0));
    ASSERT_TRUE(longName.isValid());
    // Both the length and the ending are checked, so a name cut anywhere on its way to the cell
    // would fail.
    EXPECT_GT(longName.data().toString().size(), 200);
    EXPECT_TRUE(longName.data().toString().endsWith("two hundred characters"));
}
