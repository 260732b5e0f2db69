/*
 * Reads the camera's error code through FeatureManager and, unless it is zero, raises one warning
 * that joins the tooltip and display name found for DeviceErrorMessage.
 */
#include "DeviceErrorNotifier.h"

#include "FeatureManager.h"
#include "PluginLog.h"

#include "NumberConversion.h"

void DeviceErrorNotifier::Warning(FeatureManager& manager, const QString& /*feature*/, const QString& /*text*/)
{
    try {
        const int64_t code = PluginNumbers::toInt64(manager.GetValue("DeviceErrorCode"));
        if (code == 0) {
            return;
        }
        const QString displayName = manager.GetDisplayName(QString("DeviceErrorMessage"));
        const QString tooltip = manager.GetTooltip("DeviceErrorMessage");
        // A code of 26 becomes 0x0000001a: base 16, padded with zeros to eight digits.
        const QString title = "DeviceErrorCode: " + QString("0x%1").arg(static_cast<qulonglong>(code), 8, 16, QChar('0'));
        NotifyW(tooltip + "\n" + displayName, title);
    } catch (const std::exception& e) {
        LogE("Failed to get device error message! Err: " + QString::fromUtf8(e.what()));
    }
}
