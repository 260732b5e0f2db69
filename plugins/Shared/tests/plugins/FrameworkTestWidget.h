// The tab of the framework's test plug-ins. Its required features are the
// host's parameter "requiredFeatures" (a list of names) when the host gives
// one, else "SnapInt" and "FlagBool".
#pragma once

#include "BasePluginWidget.h"

class FrameworkTestWidget : public BasePluginWidget {
public:
    FrameworkTestWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                        QWidget* parent);

    int refreshes = 0;

protected:
    void updateInit() override { ++refreshes; }
};
