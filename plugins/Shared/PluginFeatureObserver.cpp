/*
 * Fetches the changed feature's name through GetName and emits it, converted from UTF-8.
 */
#include "PluginFeatureObserver.h"

#include <string>

void PluginFeatureObserver::onFeatureChanged(const std::shared_ptr<KYR::Feature>& feature)
{
    if (!feature) {
        return;
    }
    std::string name;
    feature->GetName(name);
    emit setChangedFeature(QString::fromStdString(name));
}
