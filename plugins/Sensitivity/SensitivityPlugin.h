// Entry of the plug-in file 1_1_SensitivityPlugin: the "Sensitivity" tab in
// the group "Camera Image Calibration", for Tiravel cameras whose sensor type
// the tab knows.
#pragma once

#include "PlugInHostInterface.h"
#include "ViewerExtensionInterface.h"

#include <QList>
#include <QPointer>

class SensitivityWidget;

class SensitivityPlugin : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.ozl.Plugin.SensitivityPlugin/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    SensitivityPlugin() = default;
    ~SensitivityPlugin() override;

    bool Load(PlugInHostBaseInterface& host) override;
    bool Unload(PlugInHostBaseInterface& host) override;

    // The tabs made by this entry that still exist, in creation order.
    QList<SensitivityWidget*> widgets() const;

private:
    void deleteWidgets();

    PlugInHostInterface2* m_host = nullptr;
    // A tab can go with its parent tab widget without this entry's doing.
    QList<QPointer<SensitivityWidget>> m_widgets;
};
