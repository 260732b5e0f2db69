/*
 * Keeps the program's settings in one record in memory and mirrors it in an INI file under the
 * user's home folder. Construction loads the record key by key, with a fallback for what cannot be
 * read. After that each setter goes through a comparison, and a real change emits onConfigChange,
 * whose connected slot rewrites the settings file. Loading assigns the fields directly and so
 * emits nothing. The folder for saved images takes a separate path, through an INI file in the
 * current working folder, and is not part of the record.
 */
#include "device/ConfigData.h"

#include "device/IniReader.h"

#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

#include <cstdlib>

namespace {

// Shared by writer and reader, but the per-stream map is read with the group spelled out as
// "Settings/...", so a rename has to change both.
const char* const kSettingsGroup = "Settings";

// Never fails: text without a leading number gives 0 and trailing characters are ignored, so
// "30ms" gives 30. Base 16 also accepts a leading "0x".
unsigned long parseUnsigned(const std::string& text, int base = 10)
{
    return std::strtoul(text.c_str(), nullptr, base);
}

} // namespace

ConfigData::ConfigData()
    : QObject(nullptr)
    , m_data()
{
    // The signal leads straight to the file write, so in this object's own thread a changed
    // setting is on disk before its setter returns.
    connect(this, &ConfigData::onConfigChange, this, &ConfigData::write_config_file);
    get_ini_file_values();
}

ConfigData::~ConfigData() = default;

QString ConfigData::getConfigurationRootPath()
{
    // Merely asking for the path has a side effect: the folder exists afterwards unless creating
    // it failed.
    createConfigRootPathIfNotExists();
    return QDir::homePath() + QDir::separator() + ".qlv2";
}

QString ConfigData::getConfigurationFilename()
{
    return QStringLiteral("TMV.ini");
}

QString ConfigData::getConfgurationFilePath()
{
    return getConfigurationRootPath() + QDir::separator() + getConfigurationFilename();
}

// Builds the path itself instead of calling getConfigurationRootPath(), which calls this method
// and would recurse without end.
void ConfigData::createConfigRootPathIfNotExists()
{
    const QString root = QDir::homePath() + QDir::separator() + ".qlv2";
    QDir dir(root);
    if (!dir.exists())
        dir.mkpath(root);
}

// Common path of the setters. Both arguments must have the same type T, or the template deduction
// fails.
template <typename T>
void ConfigData::change(T& field, const T& value)
{
    // Setting the present value again neither rewrites the file nor notifies receivers.
    if (field == value)
        return;
    field = value;
    emit onConfigChange();
}

bool ConfigData::isCorruptImages() const { return m_data.displayCorruptFrames; }
void ConfigData::setCorruptImages(bool value) { change(m_data.displayCorruptFrames, value); }
unsigned char ConfigData::getDrawImagesVal() const { return m_data.drawImages; }
void ConfigData::setDrawImagesVal(unsigned char value) { change(m_data.drawImages, value); }
unsigned int ConfigData::getDrawCountVal() const { return m_data.drawCount; }
void ConfigData::setDrawCountVal(unsigned int value) { change(m_data.drawCount, value); }
unsigned long ConfigData::getImageWaitTimeoutMilliseconds() const
{
    return static_cast<unsigned long>(m_data.imageWaitTimeoutMilliseconds);
}
void ConfigData::setImageWaitTimeoutMilliseconds(unsigned long value)
{
    // The cast is needed where unsigned long and uint64_t are different types, because change()
    // deduces one T from both arguments.
    change(m_data.imageWaitTimeoutMilliseconds, static_cast<uint64_t>(value));
}
KYR::kyrLogLevel ConfigData::getDetailedLogVal() const { return m_data.logLevel; }
void ConfigData::setDetailedLogVal(KYR::kyrLogLevel value) { change(m_data.logLevel, value); }
bool ConfigData::isIgnoreImageTimeout() const { return m_data.ignoreImageTimeout; }
void ConfigData::setIgnoreImageTimeout(bool value) { change(m_data.ignoreImageTimeout, value); }
unsigned int ConfigData::getDefaultPacketDelay() const { return m_data.defaultPacketDelay; }
void ConfigData::setDefaultPacketDelay(unsigned int value) { change(m_data.defaultPacketDelay, value); }
unsigned char ConfigData::getPacketsOutOfOrderVal() const { return m_data.packetsOutOfOrder; }
void ConfigData::setPacketsOutOfOrderVal(unsigned char value) { change(m_data.packetsOutOfOrder, value); }
bool ConfigData::findmaxpacketsize() const { return m_data.findMaxPacketSize; }
void ConfigData::setFindmaxpacketsize(bool value) { change(m_data.findMaxPacketSize, value); }
bool ConfigData::isStopsOnError() const { return m_data.stopsOnError; }
void ConfigData::setStopsOnError(bool value) { change(m_data.stopsOnError, value); }
unsigned int ConfigData::getDisplayPixelFormat() const { return m_data.displayPixelFormat; }
void ConfigData::setDisplayPixelFormat(unsigned int value) { change(m_data.displayPixelFormat, value); }
bool ConfigData::getSwapWordVal() const { return m_data.swapWord; }
void ConfigData::setSwapWordVal(bool value) { change(m_data.swapWord, value); }
bool ConfigData::isXMLCachingEnabled() const { return m_data.xmlCachingEnabled; }
void ConfigData::setXMLCachingEnabled(bool value) { change(m_data.xmlCachingEnabled, value); }
bool ConfigData::isViewConfigWidgetEnabled() const { return m_data.viewConfigWidgetEnabled; }
void ConfigData::setviewConfigWidgetEnabled(bool value) { change(m_data.viewConfigWidgetEnabled, value); }
bool ConfigData::isLoadPluginsEnabled() const { return m_data.loadPluginsEnabled; }
void ConfigData::setLoadPluginsEnabled(bool value) { change(m_data.loadPluginsEnabled, value); }
KYR::kyrFeatureVisibility ConfigData::getFeatureVisibilityLevel() const { return m_data.featureVisibilityLevel; }
void ConfigData::setFeatureVisibilityLevel(KYR::kyrFeatureVisibility value)
{
    change(m_data.featureVisibilityLevel, value);
}

// Tells whether the stream has an entry of its own, which getNumImageBuffers() does not reveal as
// it falls back silently.
bool ConfigData::hasNumImageBuffers(const QString& dataStreamId)
{
    return m_data.numBuffersPerStream.contains(dataStreamId);
}

unsigned ConfigData::getNumImageBuffers(const QString& dataStreamId)
{
    // constFind leaves the map alone, whereas operator[] would insert a 0 for an unknown stream
    // and hide the global count from then on.
    const auto it = m_data.numBuffersPerStream.constFind(dataStreamId);
    if (it != m_data.numBuffersPerStream.constEnd())
        return it.value();
    return m_data.globalNumBuffers;
}

void ConfigData::setNumImageBuffers(const char* dataStreamId, unsigned int count)
{
    // A null or empty identifier addresses the global count. For a named stream, a changed count
    // is stored in its entry, signalled once, and the global count stays untouched.
    const QString id = dataStreamId ? QString::fromUtf8(dataStreamId) : QString();
    if (!id.isEmpty()) {
        unsigned int& entry = m_data.numBuffersPerStream[id]; // a new identifier gets 0
        if (entry != count) {
            entry = count;
            emit onConfigChange();
            return;
        }
    }
    change(m_data.globalNumBuffers, count);
}

QString ConfigData::getSaveImgPath() const
{
    // A relative file name, so the result depends on the working folder; this is not the file that
    // getConfgurationFilePath() names.
    QSettings settings(QStringLiteral("TMV.ini"), QSettings::IniFormat);
    const QString path = settings.value(QStringLiteral("Path/Image_Save_Path")).toString();
    // A remembered folder that has since disappeared is treated like none, and the caller gets an
    // empty string.
    if (!path.isEmpty() && QDir(path).exists())
        return path;
    return QString();
}

void ConfigData::setSaveImgPath(QString savedFilePath) const
{
    QSettings settings(QStringLiteral("TMV.ini"), QSettings::IniFormat);
    // Takes the path of a saved file and keeps its folder: "/data/run1/img.png" is stored as
    // "/data/run1". No onConfigChange follows.
    settings.setValue(QStringLiteral("Path/Image_Save_Path"), QFileInfo(savedFilePath).absoluteDir().absolutePath());
}

// Returns a copy, so later setters do not alter what the caller holds.
ConfigData::Data ConfigData::data() const
{
    return m_data;
}

bool ConfigData::operator==(ConfigData* other)
{
    // A null pointer compares unequal instead of being dereferenced.
    if (!other)
        return false;
    const Data& a = m_data;
    const Data& b = other->m_data;
    return a.displayCorruptFrames == b.displayCorruptFrames && a.drawImages == b.drawImages && a.logLevel == b.logLevel
        && a.swapWord == b.swapWord && a.ignoreImageTimeout == b.ignoreImageTimeout
        && a.defaultPacketDelay == b.defaultPacketDelay && a.packetsOutOfOrder == b.packetsOutOfOrder
        && a.findMaxPacketSize == b.findMaxPacketSize && a.displayPixelFormat == b.displayPixelFormat
        && a.snrXPos == b.snrXPos && a.snrYPos == b.snrYPos && a.snrCount == b.snrCount
        && a.xmlCachingEnabled == b.xmlCachingEnabled;
}

bool ConfigData::isConfigDataDifferent(std::shared_ptr<ConfigData> other)
{
    return other.get() == this;
}

void ConfigData::toWriteConfigFile()
{
    write_config_file();
}

// Rewrites all its keys on each call, not just the changed one. The value formats must match what
// get_ini_file_values() parses.
void ConfigData::write_config_file()
{
    createConfigRootPathIfNotExists();
    QSettings settings(getConfgurationFilePath(), QSettings::IniFormat);

    settings.beginGroup(kSettingsGroup);
    settings.setValue("Display_Corrupt_Frames", m_data.displayCorruptFrames ? 1 : 0);
    settings.setValue("Draw_Images", static_cast<int>(m_data.drawImages));
    settings.setValue("Global_Num_Buffers", m_data.globalNumBuffers);
    settings.setValue("Image_Wait_Timeout_Milliseconds", QString::number(static_cast<qulonglong>(m_data.imageWaitTimeoutMilliseconds)));
    // Passed as bool, which the INI format stores as "true" or "false"; the loader compares with
    // "true", so writing 1 here would read back as false.
    settings.setValue("XML_Caching_Enabled", m_data.xmlCachingEnabled);
    settings.setValue("View_Config_Widget_Enabled", m_data.viewConfigWidgetEnabled);
    settings.setValue("Load_Plugins_Enabled", m_data.loadPluginsEnabled);
    // All four flags are cleared first, so the flag of an earlier level cannot survive beside the
    // one set in the switch below.
    settings.setValue("Detailed_Log_Info", 0);
    settings.setValue("Detailed_Log_Warning", 0);
    settings.setValue("Detailed_Log_Error", 0);
    settings.setValue("Detailed_Log_Register", 0);
    if (!m_data.numBuffersPerStream.isEmpty()) {
        QVariantMap map;
        for (auto it = m_data.numBuffersPerStream.constBegin(); it != m_data.numBuffersPerStream.constEnd(); ++it)
            map.insert(it.key(), QVariant(it.value()));
        settings.setValue("Num_Buffers_Per_Stream", map);
    }
    switch (m_data.logLevel) {
    case KYR::KYR_LOG_VERBOSE: settings.setValue("Detailed_Log_Info", 1); break;
    case KYR::KYR_LOG_WARNING: settings.setValue("Detailed_Log_Warning", 1); break;
    case KYR::KYR_LOG_ERROR: settings.setValue("Detailed_Log_Error", 1); break;
    // Other levels set no flag, and a file without a set flag loads as KYR_LOG_INFO.
    default: break;
    }
    settings.setValue("Swap_Word", m_data.swapWord ? 1 : 0);
    settings.setValue("Ignore_Image_Timeout", m_data.ignoreImageTimeout ? 1 : 0);
    settings.setValue("Default_Packet_Delay", m_data.defaultPacketDelay);
    settings.setValue("PacketsOutOfOrder", static_cast<int>(m_data.packetsOutOfOrder));
    settings.setValue("FindMaxPacketSize", m_data.findMaxPacketSize ? 1 : 0);
    settings.setValue("Stops_On_Error", m_data.stopsOnError ? 1 : 0);
    // Written in hexadecimal and parsed with base 16: 17 becomes "0x00000011" and reads back as
    // 17.
    settings.setValue("Display_Pixel_Format", QString::asprintf("0x%08x", m_data.displayPixelFormat));
    settings.setValue("Feature_Visibility_Level", static_cast<unsigned int>(m_data.featureVisibilityLevel));
    settings.endGroup();

    settings.beginGroup("SNR");
    settings.setValue("XPos", static_cast<int>(m_data.snrXPos));
    settings.setValue("YPos", static_cast<int>(m_data.snrYPos));
    settings.setValue("Count", static_cast<int>(static_cast<uint32_t>(m_data.snrCount)));
    settings.endGroup();

    // Forces the values out now, because the loader reads most keys with KYR::getini rather than
    // through QSettings.
    settings.sync();
}

// Only logs; the caller picks the fallback value. The codes are results of KYR::getini, the key
// matters for code 3 alone, and a null key prints as empty.
void ConfigData::set_ini_file_error(int code, const char* key)
{
    switch (code) {
    case 1: KYR_LOG(verbose) << "[WARNING] - TMV.ini: could not be opened"; break;
    case 2: KYR_LOG(verbose) << "[WARNING] - TMV.ini: section not found"; break;
    case 3:
        KYR_LOG(verbose) << QString("[WARNING] - TMV.ini: key [%1] not found").arg(QString::fromUtf8(key ? key : "")).toStdString();
        break;
    default: break;
    }
}

void ConfigData::get_ini_file_values()
{
    // Reads one key; on failure logs and returns false.
    auto read = [this](const char* key, std::string& value) {
        // Worked out anew for each key, which also recreates a missing configuration folder.
        const std::string path = getConfgurationFilePath().toLocal8Bit().toStdString();
        const int result = KYR::getini(path, kSettingsGroup, key, value);
        if (result != 0) {
            set_ini_file_error(result, key);
            return false;
        }
        return true;
    };
    auto readSwitch = [&](const char* key, bool& field) {
        std::string value;
        // Any nonzero number means true. A key that cannot be read gives false, whatever the field
        // held before.
        field = read(key, value) ? parseUnsigned(value) != 0 : false;
    };
    auto readText = [&](const char* key, bool& field, bool unreadable) {
        std::string value;
        // Only the exact text "true" counts as true; "1" or "True" gives false. The last parameter
        // is used when the key cannot be read.
        field = read(key, value) ? value == "true" : unreadable;
    };
    auto readLogFlag = [&](const char* key, KYR::kyrLogLevel level) {
        std::string value;
        // Only the low 8 bits decide, so 1 sets the level while 256 counts as 0. An unset flag
        // leaves the level found so far.
        if (read(key, value) && (parseUnsigned(value) & 0xFFu) != 0)
            m_data.logLevel = level;
    };

    std::string value;
    readSwitch("Display_Corrupt_Frames", m_data.displayCorruptFrames);
    // The cast keeps the low 8 bits, so a stored 257 would load as 1.
    m_data.drawImages = read("Draw_Images", value) ? static_cast<unsigned char>(parseUnsigned(value)) : 1;
    m_data.globalNumBuffers = read("Global_Num_Buffers", value) ? static_cast<unsigned int>(parseUnsigned(value)) : 5u;
    // Starting level when no flag is set. The flags are then read in order and a later one
    // overrides: with both Info and Error set, the result is KYR_LOG_ERROR.
    m_data.logLevel = KYR::KYR_LOG_INFO;
    readLogFlag("Detailed_Log_Info", KYR::KYR_LOG_VERBOSE);
    readLogFlag("Detailed_Log_Warning", KYR::KYR_LOG_WARNING);
    readLogFlag("Detailed_Log_Error", KYR::KYR_LOG_ERROR);
    readSwitch("Swap_Word", m_data.swapWord);
    readSwitch("Ignore_Image_Timeout", m_data.ignoreImageTimeout);
    m_data.imageWaitTimeoutMilliseconds =
        read("Image_Wait_Timeout_Milliseconds", value) ? static_cast<uint64_t>(parseUnsigned(value)) : 30000u;
    m_data.defaultPacketDelay = read("Default_Packet_Delay", value) ? static_cast<unsigned int>(parseUnsigned(value)) : 0u;
    m_data.packetsOutOfOrder = read("PacketsOutOfOrder", value) ? static_cast<unsigned char>(parseUnsigned(value)) : 0;
    readSwitch("FindMaxPacketSize", m_data.findMaxPacketSize);
    readSwitch("Stops_On_Error", m_data.stopsOnError);
    m_data.displayPixelFormat =
        read("Display_Pixel_Format", value) ? static_cast<unsigned int>(parseUnsigned(value, 16)) : 0u;
    readText("XML_Caching_Enabled", m_data.xmlCachingEnabled, false);
    // The field's own value serves as fallback, so a file lacking this key keeps the default of
    // true on first load.
    readText("View_Config_Widget_Enabled", m_data.viewConfigWidgetEnabled, m_data.viewConfigWidgetEnabled);
    readText("Load_Plugins_Enabled", m_data.loadPluginsEnabled, m_data.loadPluginsEnabled);
    m_data.featureVisibilityLevel = read("Feature_Visibility_Level", value)
        ? static_cast<KYR::kyrFeatureVisibility>(static_cast<int32_t>(parseUnsigned(value)))
        : KYR::KYR_VISIBILITY_GURU;

    // The map is stored as a serialized Qt value that only QSettings can turn back into entries,
    // hence the second reader.
    QSettings settings(getConfgurationFilePath(), QSettings::IniFormat);
    const QVariantMap map = settings.value(QStringLiteral("Settings/Num_Buffers_Per_Stream")).toMap();
    // Entries are merged into the map: on a repeated load, streams absent from the file keep the
    // count they already had.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        m_data.numBuffersPerStream[it.key()] = static_cast<unsigned int>(it.value().toInt());
}
