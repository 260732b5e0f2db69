// Turns the change reports of the camera's feature objects into a Qt signal
// carrying the feature's name.
//
// Feature objects report on the SDK thread that caused the change (a writer
// or the node map's poll thread); a receiver connected with the automatic
// connection type gets the name on its own thread.
#pragma once

#include "object/Feature.h"

#include <QObject>
#include <QString>

#include <memory>

Q_DECLARE_INTERFACE(KYR::FeatureObserverInterface, "IFeatureObserver")

class PluginFeatureObserver : public QObject, public KYR::FeatureObserverInterface {
    Q_OBJECT
    Q_INTERFACES(KYR::FeatureObserverInterface)

public:
    PluginFeatureObserver() : QObject(nullptr) {}

    // Emits setChangedFeature with the feature's name; ignores an empty pointer.
    void onFeatureChanged(const std::shared_ptr<KYR::Feature>& feature) override;

signals:
    void setChangedFeature(QString featureName);
};
