/*
 * Builds the test tab on the host's features and chooses its required feature names: two defaults,
 * replaced as a whole when a PlugInHostInterface2 host passes its own list, even an empty one.
 */
#include "FrameworkTestWidget.h"

FrameworkTestWidget::FrameworkTestWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                         PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(std::move(features), host, parent)
{
    m_requiredFeatures = QStringList{"SnapInt", "FlagBool"};
    if (auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host)) {
        const QMap<QString, QVariant> parameters = host2->Parameters();
        if (parameters.contains("requiredFeatures")) {
            m_requiredFeatures = parameters.value("requiredFeatures").toStringList();
        }
    }
}
