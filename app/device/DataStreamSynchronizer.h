// Tells when every one of a set of data streams has delivered a new frame
// since they were last all in step.
#pragma once

#include "object/DataStream.h"
#include "object/Module.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class DataStreamQt;

class DataStreamSynchronizer : public QObject {
    Q_OBJECT

public:
    explicit DataStreamSynchronizer(QObject* parent = nullptr);
    ~DataStreamSynchronizer() override;

    void addDataStream(DataStreamQt* stream);
    // True when every listed stream is marked (also when none is listed);
    // the caller holds the mutex.
    bool isDataStreamInSync() const;
    void createSyncedDataStreamListener(DataStreamQt* stream);
    void cleanup();

signals:
    void newSyncedImageData(bool inSync);

private:
    void onFrame(KYR::ModuleInterface* module, DataStreamQt* stream);

    std::mutex m_mutex;
    std::map<DataStreamQt*, bool> m_inSync;
    std::map<KYR::DataStreamInterface*, std::shared_ptr<KYR::EventListenerWrapper>> m_listeners;
};
