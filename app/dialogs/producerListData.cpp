/*
 * Keeps the sets of available and selected GenTL producers and of search folders in step with each
 * other, the disk and the main ini file. Construction starts from the producers passed in, reads
 * the environment folders, lays the saved lists over that, prunes and saves. Pruning goes from
 * missing files to producers outside the folders to unused folders, since each step judges by what
 * the one before left. A failed read of the saved lists is kept in savedListsStatus, and from then
 * on the object refuses to write the file.
 */
#include "dialogs/producerListData.h"

#include "device/ConfigData.h"

#include "core/Log.h"
#include "kyrDiscovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <exception>
#include <filesystem>

namespace {

// QSettings strips the leading slash of a key, so inside this group kSelectedKey is stored as
// DefaultProducers/SelectedProducerList.
const char* const kGroup = "DefaultProducers";
const char* const kSelectedKey = "/SelectedProducerList";
const char* const kFoldersKey = "/AdditionalSearchPath";
const char* const kProducersKey = "/ProducerList";

std::string toStd(const QString& text) { return text.toUtf8().toStdString(); }
QString toQt(const std::string& text) { return QString::fromUtf8(text.c_str(), static_cast<int>(text.size())); }

QStringList toStringList(const ProducerListData::PathList& list)
{
    QStringList out;
    for (const auto& entry : list)
        out << toQt(entry.first);
    return out;
}

const char* statusText(QSettings::Status status)
{
    return status == QSettings::AccessError ? "it cannot be accessed" : "it is not a valid ini file";
}

} // namespace

ProducerListData ProducerListData::create()
{
    int32_t count = 0;
    KYR::kyrGetNumberOfTLProducers(&count);
    std::vector<QString> producers;
    for (int32_t index = 0; index < count; ++index) {
        char path[512] = {};
        if (KYR::kyrGetTLProducerPathByIndex(path, sizeof(path), static_cast<uint32_t>(index)) != KYR::KYR_SUCCESS)
            continue;
        producers.push_back(QString::fromUtf8(path));
    }
    ProducerListData data(std::move(producers));
    // The constructor has already tried to save, so this second attempt runs only if the file
    // still does not exist.
    if (!QFileInfo::exists(ConfigData::getConfgurationFilePath()))
        data.writeDefProdListToFile();
    return data;
}

ProducerListData::ProducerListData(std::vector<QString> producers)
{
    for (const QString& producer : producers) {
        addProducerToAvailableList(toStd(producer));
        addProducerToSelectedList(toStd(producer));
    }
    // Must come before the saved folders are read, because addSearchPath checks against the
    // environment folders, and before pruning, which keeps the producers in them.
    createEnvVarSearchPathList();

    const QString file = ConfigData::getConfgurationFilePath();
    if (QFileInfo::exists(file)) {
        QSettings saved(file, QSettings::IniFormat);
        if (saved.status() != QSettings::NoError) {
            // Reading goes on with whatever could be parsed, but the kept status makes
            // writeDefProdListToFile leave the file alone.
            savedListsStatus = saved.status();
            KLOG_WARNING << "The saved producer lists of " << toStd(file) << " may be incomplete: "
                         << statusText(saved.status());
        }
        saved.beginGroup(kGroup);
        const QStringList savedProducers = saved.value(kProducersKey).toStringList();
        const QStringList savedSelection = saved.value(kSelectedKey).toStringList();
        const QStringList savedFolders = saved.value(kFoldersKey).toStringList();
        // A saved selection replaces the default one. If a.cti and b.cti were passed in and only
        // b.cti was saved as selected, selectedList becomes b.cti while availableList has both
        // until pruning.
        if (!savedSelection.isEmpty())
            selectedList.clear();
        for (const QString& producer : savedProducers)
            addProducerToAvailableList(toStd(producer));
        for (const QString& producer : savedSelection) {
            if (QFileInfo::exists(producer))
                addProducerToSelectedList(toStd(producer));
            // Entered even when the file is missing; removeUnavailableProducers takes it out again
            // below.
            addProducerToAvailableList(toStd(producer));
        }
        if (!savedFolders.isEmpty()) {
            searchPathList.clear();
            for (const QString& folder : savedFolders)
                addSearchPath(toStd(folder));
        }
        saved.endGroup();
    }

    // Pruning any earlier would drop producers whose saved folder had not been read yet.
    removeUnwantedProducerData();
    writeDefProdListToFile();
}

ProducerListData::~ProducerListData() = default;

// Splits the variable at colons and skips empty parts: "/a::/b" gives "/a" and "/b". A list that
// already has entries is left as it is, so a later change of the variable is then not seen.
void ProducerListData::createEnvVarSearchPathList()
{
    if (!envVarSearchPathList.empty())
        return;
    const char* value = std::getenv("GENICAM_GENTL64_PATH");
    if (value == nullptr)
        return;
    const std::string text(value);
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(':', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin) {
            const std::string folder = text.substr(begin, end - begin);
            envVarSearchPathList.emplace(folder, folder);
        }
        begin = end + 1;
    }
}

void ProducerListData::addProducerToAvailableList(std::string path)
{
    if (!path.empty())
        availableList.emplace(path, path);
}

void ProducerListData::addProducerToSelectedList(std::string path)
{
    if (!path.empty())
        selectedList.emplace(path, path);
}

void ProducerListData::removeProducerFromSelectedList(const std::string& path) { selectedList.erase(path); }

// path must not refer to a key of availableList itself: the first erase would destroy the string
// that the second still needs. The pruning methods pass keys of a copy.
void ProducerListData::removeProducerFromAvailableList(const std::string& path)
{
    availableList.erase(path);
    selectedList.erase(path);
}

void ProducerListData::addSearchPath(std::string folder)
{
    if (folder.empty() || envVarSearchPathList.count(folder) != 0)
        return;
    searchPathList.emplace(folder, folder);
}

void ProducerListData::removeSearchPath(const std::string& folder) { searchPathList.erase(folder); }

bool ProducerListData::isProducerToBeSelected(const std::string& path) const
{
    return selectedList.empty() || selectedList.count(path) != 0;
}

// Compares whole folder paths, so a producer in a subfolder of a search folder does not count. One
// trailing slash is ignored: "/opt/gentl/" is cut to "/opt/gentl" and matches "/opt/gentl/a.cti".
// An exception counts as no match.
bool ProducerListData::isProducerFromAvailablePaths(std::string& path)
{
    try {
        PathList candidates = searchPathList;
        candidates.insert(envVarSearchPathList.begin(), envVarSearchPathList.end());
        const QString folder = QDir::toNativeSeparators(QFileInfo(toQt(path)).absolutePath());
        for (const auto& candidate : candidates) {
            QString native = QDir::toNativeSeparators(toQt(candidate.first));
            if (native.isEmpty())
                continue;
            if (native.endsWith('/'))
                native.chop(1);
            if (native == folder)
                return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

void ProducerListData::removeUnavailableProducers()
{
    // Loops over a copy, because erasing an entry from the map would invalidate the iterator the
    // loop stands on.
    const PathList copy = availableList;
    for (const auto& entry : copy) {
        bool exists = false;
        try {
            exists = QFile::exists(toQt(entry.first));
        } catch (const std::exception&) {
            exists = false;
        }
        if (!exists)
            removeProducerFromAvailableList(entry.first);
    }
}

void ProducerListData::removeUnwantedProducers()
{
    removeUnavailableProducers();
    const PathList copy = availableList;
    for (const auto& entry : copy) {
        std::string path = entry.first;
        if (!isProducerFromAvailablePaths(path))
            removeProducerFromAvailableList(entry.first);
    }
}

// Judges folders by availableList alone, so a producer whose file is gone would keep its folder if
// it were not pruned first. Environment folders are in their own list and stay.
void ProducerListData::removeUnwantedSearchPath()
{
    const PathList copy = searchPathList;
    for (const auto& folder : copy) {
        bool used = false;
        for (const auto& producer : availableList) {
            try {
                const std::string parent = std::filesystem::path(producer.first).parent_path().string();
                if (!parent.empty() && parent == folder.first) {
                    used = true;
                    break;
                }
            } catch (const std::exception&) {
            }
        }
        if (!used)
            removeSearchPath(folder.first);
    }
}

// If /x holds only a.cti and that file is deleted, the first call drops a.cti and the second then
// drops /x.
void ProducerListData::removeUnwantedProducerData()
{
    removeUnwantedProducers();
    removeUnwantedSearchPath();
}

void ProducerListData::writeDefProdListToFile()
{
    const QString file = ConfigData::getConfgurationFilePath();
    if (!QFileInfo::exists(file)) {
        QFile create(file);
        if (create.open(QIODevice::ReadWrite))
            create.close();
    }
    settings = std::make_shared<QSettings>(file, QSettings::IniFormat);
    // A file that cannot be read or understood is not rewritten: saving would
    // replace the settings it holds with the few that could be read.
    if (savedListsStatus != QSettings::NoError || settings->status() != QSettings::NoError) {
        // The error of the first read wins, since the file may open without one now and that would
        // hide it.
        const QSettings::Status status =
            savedListsStatus != QSettings::NoError ? QSettings::Status(savedListsStatus) : settings->status();
        KLOG_ERROR << "The producer lists were not saved to " << toStd(file) << ": " << statusText(status);
        return;
    }
    settings->beginGroup(kGroup);
    settings->remove(kSelectedKey);
    settings->remove(kProducersKey);

    const QStringList selected = toStringList(selectedList);
    const QStringList available = toStringList(availableList);
    const QStringList folders = toStringList(searchPathList);
    // An empty list is stored as no key at all. On the next load a missing selection key leaves
    // the producers passed in selected.
    if (!selected.isEmpty())
        settings->setValue(kSelectedKey, selected);
    else
        settings->remove(kSelectedKey);
    if (!folders.isEmpty())
        settings->setValue(kFoldersKey, folders);
    else
        settings->remove(kFoldersKey);
    if (!available.isEmpty())
        settings->setValue(kProducersKey, available);
    else
        settings->remove(kProducersKey);
    settings->endGroup();
    // Writes the values out now, so that the status checked next covers the write itself.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        KLOG_ERROR << "The producer lists could not be written to " << toStd(file) << ": "
                   << statusText(settings->status());
    }
}
