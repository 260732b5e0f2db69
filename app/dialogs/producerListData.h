// The program's choice of GenTL producer files: the producers offered to the
// user, those selected for discovery, the extra search folders the user added
// and the folders of GENICAM_GENTL64_PATH. Merged from what the SDK finds and
// what TMV.ini (group "DefaultProducers") remembers, and saved back there.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QSettings;

// The values of a map, in key order.
template <typename K, typename V>
std::vector<V> mapToVec(const std::map<K, V>& map)
{
    std::vector<V> out;
    out.reserve(map.size());
    for (const auto& entry : map)
        out.push_back(entry.second);
    return out;
}

// The keys of a map, in key order.
template <typename K, typename V>
std::vector<K> mapToVecKey(const std::map<K, V>& map)
{
    std::vector<K> out;
    out.reserve(map.size());
    for (const auto& entry : map)
        out.push_back(entry.first);
    return out;
}

class ProducerListData {
public:
    // Each list is an ordered set: every value equals its key (UTF-8 paths,
    // compared byte-wise).
    using PathList = std::map<std::string, std::string>;

    // Builds the lists from the producers that the SDK finds on its search
    // paths and from the saved lists.
    static ProducerListData create();

    explicit ProducerListData(std::vector<QString> producers);
    ~ProducerListData();

    void createEnvVarSearchPathList();

    void addProducerToAvailableList(std::string path);
    void addProducerToSelectedList(std::string path);
    void removeProducerFromSelectedList(const std::string& path);
    // Also unselects the producer.
    void removeProducerFromAvailableList(const std::string& path);
    // Environment folders are not taken: they are searched anyway.
    void addSearchPath(std::string folder);
    void removeSearchPath(const std::string& folder);

    // True for every path while nothing is selected.
    bool isProducerToBeSelected(const std::string& path) const;
    // Whether the folder that holds the producer file is an additional or an
    // environment search folder.
    bool isProducerFromAvailablePaths(std::string& path);

    // Drops producers whose file is gone.
    void removeUnavailableProducers();
    // Drops producers whose file is gone or that lie outside the known folders.
    void removeUnwantedProducers();
    // Drops additional folders that hold no available producer.
    void removeUnwantedSearchPath();
    void removeUnwantedProducerData();

    // Saves the three lists to the main ini file.
    void writeDefProdListToFile();

    PathList availableList;
    PathList selectedList;
    PathList searchPathList;
    PathList envVarSearchPathList;
    std::shared_ptr<QSettings> settings;

private:
    // The saved lists could not be read from the ini file: it is not written
    // over, which would lose the settings it holds.
    int savedListsStatus = 0; // QSettings::Status of the read
};
