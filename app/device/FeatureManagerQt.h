// Feature access for the views: one module's features as the feature tree
// shows and edits them, with batched invalidation notifications.
#pragma once

#include "device/DeviceMetaTypes.h"

#include "object/Feature.h"
#include "object/FeatureManager.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One feature as the feature tree carries it.
struct kyrFeatureData {
    KYR::kyrFeatureParameter parameter{};
    QVariant value;
    QStringList displayNames; // enumeration: the entries' display names
    QStringList entryNames;   // enumeration: the entries' symbolic names, same order
    QString tooltip;
};
Q_DECLARE_METATYPE(kyrFeatureData)

// An observer that hands the invalidated feature's name to a function.
class SimpleFeatureObserver : public KYR::FeatureObserverInterface {
public:
    explicit SimpleFeatureObserver(std::function<void(const QString&)> function);
    void onFeatureChanged(const std::shared_ptr<KYR::Feature>& feature) override;

private:
    std::function<void(const QString&)> m_function;
};

class FeatureManagerQt : public QObject {
    Q_OBJECT

public:
    FeatureManagerQt(std::shared_ptr<KYR::FeatureManagerInterface> manager, QObject* parent);
    ~FeatureManagerQt() override;

    std::vector<std::shared_ptr<KYR::Feature>> getFeatures() const;
    std::shared_ptr<KYR::FeatureTreeNode> getFeatureTreeRoot() const;

    bool GetData(const char* name, kyrFeatureData& data, bool = false, bool = false);
    bool getValue(QVariant& value, KYR::kyrFeatureParameter record);
    int SetValue(kyrFeatureData& data, const QVariant& value, bool = false);
    bool isFeatureWritable(const char* name) const;
    void RegisterInvalidateCB(const char* name);
    void UnregisterInvalidateCB(const char* name);

    // The two interlocks between the LED flash and the trigger delay: 0 to go
    // on, else the code that ends the write.
    int handleLedFlashEnableState(const std::string& name, const QVariant& value);
    int handleTriggerDelayLinesState(const std::string& name, const QVariant& value);

    // Names waiting for the next tick (for tests and diagnostics).
    int pendingCount() const;

signals:
    void featureInvalidated(QString featureName);
    void userSetLoadResultSent(KYR::kyrErr error);
    void userSetSaveResultSent(KYR::kyrErr error);
    void triggerDelayLinesResultSent(KYR::kyrErr error, const QString& msg);
    void ledFlashEnableResultSent(KYR::kyrErr error, const QString& msg);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // The names invalidated since the last tick. Shared with the observer,
    // so that an invalidation that arrives after this object has gone lands
    // in a set nobody reads instead of in freed memory.
    struct Pending {
        std::mutex mutex;
        QSet<QString> names;
    };

    std::shared_ptr<KYR::FeatureManagerInterface> m_manager;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<SimpleFeatureObserver> m_observer;
};
