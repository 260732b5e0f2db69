// The settings of QLV2: one record read from <home>/.qlv2/TMV.ini when the
// object is built and written back whole on every change, plus the paths of
// the configuration folder that other parts of the program use.
#pragma once

#include "kyrTypes.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class ConfigData : public QObject {
    Q_OBJECT

public:
    struct Data {
        bool displayCorruptFrames = true;             // "Display_Corrupt_Frames"
        unsigned char drawImages = 1;                 // "Draw_Images": 0 none, 1 every, 2 every Nth
        unsigned int drawCount = 10;                  // N of draw mode 2, never stored
        unsigned int globalNumBuffers = 5;            // "Global_Num_Buffers"
        QMap<QString, unsigned int> numBuffersPerStream; // "Num_Buffers_Per_Stream"
        uint64_t imageWaitTimeoutMilliseconds = 30000; // "Image_Wait_Timeout_Milliseconds"
        KYR::kyrLogLevel logLevel = KYR::KYR_LOG_INFO; // "Detailed_Log_*"
        bool ignoreImageTimeout = false;              // "Ignore_Image_Timeout"
        unsigned int defaultPacketDelay = 0;          // "Default_Packet_Delay"
        unsigned char packetsOutOfOrder = 0;          // "PacketsOutOfOrder"
        bool findMaxPacketSize = false;               // "FindMaxPacketSize"
        bool stopsOnError = false;                    // "Stops_On_Error"
        unsigned int displayPixelFormat = 0;          // "Display_Pixel_Format"
        bool swapWord = false;                        // "Swap_Word"
        unsigned int snrXPos = 0;                     // "SNR/XPos"
        unsigned int snrYPos = 0;                     // "SNR/YPos"
        uint64_t snrCount = 0;                        // "SNR/Count"
        bool xmlCachingEnabled = false;               // "XML_Caching_Enabled"
        bool viewConfigWidgetEnabled = true;          // "View_Config_Widget_Enabled"
        bool loadPluginsEnabled = true;               // "Load_Plugins_Enabled"
        KYR::kyrFeatureVisibility featureVisibilityLevel = KYR::KYR_VISIBILITY_GURU; // "Feature_Visibility_Level"
    };

    ConfigData();
    ~ConfigData() override;

    // Paths of the configuration folder; asking for the folder creates it.
    static QString getConfigurationRootPath();
    static QString getConfigurationFilename();
    static QString getConfgurationFilePath();
    static void createConfigRootPathIfNotExists();

    bool isCorruptImages() const;
    void setCorruptImages(bool value);
    unsigned char getDrawImagesVal() const;
    void setDrawImagesVal(unsigned char value);
    unsigned int getDrawCountVal() const;
    void setDrawCountVal(unsigned int value);
    unsigned long getImageWaitTimeoutMilliseconds() const;
    void setImageWaitTimeoutMilliseconds(unsigned long value);
    KYR::kyrLogLevel getDetailedLogVal() const;
    void setDetailedLogVal(KYR::kyrLogLevel value);
    bool isIgnoreImageTimeout() const;
    void setIgnoreImageTimeout(bool value);
    unsigned int getDefaultPacketDelay() const;
    void setDefaultPacketDelay(unsigned int value);
    unsigned char getPacketsOutOfOrderVal() const;
    void setPacketsOutOfOrderVal(unsigned char value);
    bool findmaxpacketsize() const;
    void setFindmaxpacketsize(bool value);
    bool isStopsOnError() const;
    void setStopsOnError(bool value);
    unsigned int getDisplayPixelFormat() const;
    void setDisplayPixelFormat(unsigned int value);
    bool getSwapWordVal() const;
    void setSwapWordVal(bool value);
    bool isXMLCachingEnabled() const;
    void setXMLCachingEnabled(bool value);
    bool isViewConfigWidgetEnabled() const;
    void setviewConfigWidgetEnabled(bool value);
    bool isLoadPluginsEnabled() const;
    void setLoadPluginsEnabled(bool value);
    KYR::kyrFeatureVisibility getFeatureVisibilityLevel() const;
    void setFeatureVisibilityLevel(KYR::kyrFeatureVisibility value);

    // Buffer counts of the data streams, by data-stream identifier.
    bool hasNumImageBuffers(const QString& dataStreamId);
    unsigned getNumImageBuffers(const QString& dataStreamId);
    void setNumImageBuffers(const char* dataStreamId, unsigned int count);

    // The folder in which images were last saved, kept in "TMV.ini" of the
    // current working folder.
    QString getSaveImgPath() const;
    void setSaveImgPath(QString savedFilePath) const;

    Data data() const;
    bool operator==(ConfigData* other);
    bool isConfigDataDifferent(std::shared_ptr<ConfigData> other);

    void write_config_file();
    void get_ini_file_values();
    void set_ini_file_error(int code, const char* key);

signals:
    void onConfigChange();

public slots:
    void toWriteConfigFile();

private:
    template <typename T>
    void change(T& field, const T& value);

    Data m_data;
};
