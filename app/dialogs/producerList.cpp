/*
 * Lets the user choose which producer files are selected and which extra folders are searched. The
 * shared ProducerListData is the model: the handlers change it at once, and adding or removing
 * folders ends in updateProducersToListDialog(), which rebuilds both lists from it. Ticking a row
 * writes straight to the selection, and clicking one shows the producer's properties or why it
 * cannot be loaded. Cancel copies a snapshot back over the data, and the destructor has the data
 * written out.
 */
#include "dialogs/producerList.h"

#include "dialogs/dialogSupport.h"

#include "kyrDiscovery.h"

#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QListWidgetItem>
#include <QStringList>

namespace {

// The data keeps paths as UTF-8 std::string and the widgets as QString; paths have to cross
// through these two so that names outside ASCII still match.
std::string toStd(const QString& text) { return text.toUtf8().toStdString(); }
QString toQt(const std::string& text) { return QString::fromUtf8(text.c_str(), static_cast<int>(text.size())); }

// The producer files directly in `folder`.
QStringList producerFiles(const QString& folder)
{
    // Yields bare file names without the folder, in no particular order; subfolders are not
    // searched.
    return QDir(folder).entryList(QStringList() << QStringLiteral("*.cti"), QDir::Files, QDir::Unsorted);
}

} // namespace

ProducerListDialog::ProducerListDialog(std::shared_ptr<ProducerListData> data, QWidget* parent)
    : QDialog(parent)
    , producerListData(std::move(data))
{
    initDialogResources();
    setupUi(this);
    // The list never scrolls sideways: a long reason wraps.
    tlProducerInfoList->setWordWrap(true);
    connect(addSearchPathBtn, &QPushButton::clicked, this, &ProducerListDialog::onAdditionalProducerPath);
    connect(listWidget, &QListWidget::itemChanged, this, &ProducerListDialog::onUpdateDefaultProducerList);
    connect(listWidget, &QListWidget::itemClicked, this, &ProducerListDialog::showProducerProperties);
    connect(addsearchpaths_list, &QListWidget::itemSelectionChanged, this,
            [this] { removeSearchPathBtn->setEnabled(!addsearchpaths_list->selectedItems().isEmpty()); });
    connect(removeSearchPathBtn, &QPushButton::clicked, this, &ProducerListDialog::removeSelectedPathsFromModel);
    // Comes after the connections, since the check states set during the fill reach the data only
    // through itemChanged.
    updateProducersToListDialog();
}

// By now the finished handler has run, so after Cancel in showProducerListDialog() it is the
// restored data that gets written.
ProducerListDialog::~ProducerListDialog() { producerListData->writeDefProdListToFile(); }

bool ProducerListDialog::showProducerListDialog()
{
    // The state to go back to on Cancel: the data as the first fill left it.
    auto restore = std::make_shared<ProducerListData>(*producerListData);
    std::shared_ptr<ProducerListData> data = producerListData;
    // Assigns to the object, not to the pointer, so the other holders of the shared data see the
    // restored state as well.
    connect(this, &QDialog::finished, this, [data, restore](int result) {
        if (result == QDialog::Rejected)
            *data = *restore;
    });
    const int result = exec();
    return result == QDialog::Accepted;
}

void ProducerListDialog::updateProducersToListDialog()
{
    // Has to precede the fill, because the rows are made from what it leaves in the lists.
    producerListData->removeUnwantedProducerData();

    listWidget->clear();
    for (const std::string& producer : mapToVecKey(producerListData->availableList))
        new QListWidgetItem(toQt(producer), listWidget);
    // Each check state reaches the data at once through itemChanged, so a fill
    // that starts with an empty selection checks the first producer only.
    for (int row = 0; row < listWidget->count(); ++row) {
        QListWidgetItem* item = listWidget->item(row);
        const bool selected = producerListData->isProducerToBeSelected(toStd(item->text()));
        item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
    }

    addsearchpaths_list->clear();
    for (const std::string& folder : mapToVecKey(producerListData->searchPathList))
        new QListWidgetItem(toQt(folder), addsearchpaths_list);
}

void ProducerListDialog::onAdditionalProducerPath()
{
    const QString chosen = chooseFolder();
    if (chosen.isEmpty())
        return;
    // A folder without producer files changes nothing. One that holds only ignored files is still
    // added as a search path, as the names are filtered later.
    const QStringList files = producerFiles(chosen);
    if (files.isEmpty())
        return;
    const QString folder = QDir::toNativeSeparators(QDir(chosen).absolutePath());
    producerListData->addSearchPath(toStd(folder));
    for (const QString& name : files) {
        if (isOnProducerIgnoreList(toStd(name)))
            continue;
        // Folder "/opt/tl" and file "a.cti" give "/opt/tl/a.cti". removeSelectedPathsFromModel()
        // joins its paths in the same way to find the entry again, so both have to change
        // together.
        const std::string path = toStd(folder + "/" + name);
        producerListData->addProducerToAvailableList(path);
        producerListData->addProducerToSelectedList(path);
    }
    updateProducersToListDialog();
}

QString ProducerListDialog::chooseFolder()
{
    return QFileDialog::getExistingDirectory(this, tr("Select directory with Producer files (.cti)"), QString(),
                                             QFileDialog::ShowDirsOnly);
}

void ProducerListDialog::removeSelectedPathsFromModel()
{
    // The loop changes the data only. The items stay valid until the refill after it clears the
    // list, which is why the refill must not move inside.
    for (QListWidgetItem* item : addsearchpaths_list->selectedItems()) {
        const QString folder = item->text();
        for (const QString& name : producerFiles(folder))
            producerListData->removeProducerFromAvailableList(toStd(folder + "/" + name));
        producerListData->removeSearchPath(toStd(folder));
    }
    updateProducersToListDialog();
}

void ProducerListDialog::onUpdateDefaultProducerList(QListWidgetItem* item)
{
    if (item == nullptr)
        return;
    const std::string path = toStd(item->text());
    // Qt::Unchecked is 0, so any other state counts as selected. This also runs for each row while
    // the list is being filled, not just on a user's click.
    if (item->data(Qt::CheckStateRole).toInt() != 0)
        producerListData->addProducerToSelectedList(path);
    else
        producerListData->removeProducerFromSelectedList(path);
}

void ProducerListDialog::showProducerProperties(QListWidgetItem* item)
{
    tlProducerInfoList->clear();
    if (item == nullptr)
        return;
    // Zeroed first because producerProblem() is given this record even when the call has failed.
    KYR::kyrTLProducerInfos info{};
    // Kept in a variable because constData() points into it and the bytes must last through the
    // call.
    const QByteArray path = item->text().toUtf8();
    const KYR::kyrErr code = KYR::kyrGetTLProducerInfobyFilePath(&info, path.constData());
    if (code != KYR::KYR_SUCCESS) {
        // The reason stands where the properties would.
        auto* problem = new QListWidgetItem(tr("Cannot be loaded:  %1").arg(producerProblem(code, info)));
        problem->setIcon(QIcon(QStringLiteral(":/warning.png")));
        problem->setToolTip(problem->text());
        tlProducerInfoList->addItem(problem);
        return;
    }
    tlProducerInfoList->addItem(QStringLiteral("Name:  ") + recordText(info.name));
    tlProducerInfoList->addItem(QStringLiteral("Display Name:  ") + recordText(info.displayName));
    tlProducerInfoList->addItem(QStringLiteral("Path Name:  ") + recordText(info.pathName));
    tlProducerInfoList->addItem(QStringLiteral("ID:  ") + recordText(info.id));
}

// Compares the whole bare name, case included: "TLSimu.cti" matches, "/opt/tl/TLSimu.cti" does
// not, so callers pass the name before joining it to the folder.
bool ProducerListDialog::isOnProducerIgnoreList(const std::string& fileName)
{
    return fileName == "TLProxy.cti" || fileName == "TLSimu.cti";
}
