// Shows the camera's own report of its last error ("DeviceErrorCode" and the
// current entry of "DeviceErrorMessage") to the user as a warning
// notification, when there is one.
#pragma once

#include <QString>

class FeatureManager;

namespace DeviceErrorNotifier {

// The two texts are not used. Never throws; a failure is logged.
void Warning(FeatureManager& manager, const QString& feature, const QString& text);

} // namespace DeviceErrorNotifier
