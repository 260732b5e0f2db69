/*
 * Keeps one mark per stream: each stream's listener calls onFrame(), which sets that stream's
 * mark, emits whether the whole set is marked, and clears the marks once it is. The mutex guards
 * the marks, and cleanup() ends a round by dropping listeners and marks together.
 */
#include "device/DataStreamSynchronizer.h"

#include "device/DataStreamQt.h"

#include "core/Log.h"

DataStreamSynchronizer::DataStreamSynchronizer(QObject* parent)
    : QObject(parent)
{
}

DataStreamSynchronizer::~DataStreamSynchronizer() = default;

void DataStreamSynchronizer::addDataStream(DataStreamQt* stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inSync[stream] = false;
}

bool DataStreamSynchronizer::isDataStreamInSync() const
{
    for (const auto& entry : m_inSync) {
        if (!entry.second) {
            return false;
        }
    }
    return true;
}

void DataStreamSynchronizer::createSyncedDataStreamListener(DataStreamQt* stream)
{
    if (stream == nullptr) {
        return;
    }
    KYR::DataStreamInterface* key = stream;
    if (m_listeners.find(key) != m_listeners.end()) {
        KYR_LOG(error) << "The stream is already on the list!";
        return;
    }
    // Listed before the listener is registered: doing it afterwards could wipe the mark set by an
    // early first frame.
    addDataStream(stream);
    auto listener = std::make_shared<KYR::EventListenerWrapper>(
        [this, stream](KYR::kyrEventType, KYR::ModuleInterface* module, KYR::CallbackUserData*) {
            onFrame(module, stream);
        },
        stream->moduleInterface(), KYR::KYR_EVT_NEWIMAGEDATA);
    listener->doRegister();
    m_listeners.emplace(key, listener);
}

// With streams A and B, a frame from A emits false, a second one from A emits false again, and one
// from B emits true and clears both marks. The signal goes out with the mutex held, so a directly
// connected slot must not call addDataStream() or cleanup(), which lock it too.
void DataStreamSynchronizer::onFrame(KYR::ModuleInterface* module, DataStreamQt* stream)
{
    if (module == nullptr || dynamic_cast<KYR::DataStreamInterface*>(module) == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inSync[stream] = true;
    const bool inSync = isDataStreamInSync();
    emit newSyncedImageData(inSync);
    if (inSync) {
        for (auto& entry : m_inSync) {
            entry.second = false;
        }
    }
}

void DataStreamSynchronizer::cleanup()
{
    for (auto& entry : m_listeners) {
        if (entry.second && entry.second->isRegistered()) {
            entry.second->doUnregister();
        }
    }
    m_listeners.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inSync.clear();
}
