/*
 * Decides whether a camera gets the "Sensitivity" tab and keeps track of the tabs made. Load goes
 * through the host version, the camera type and the widget's own checks, and puts the tab into the
 * group only when all of them pass. Unload and the destructor share one clean-up, which skips tabs
 * that Qt has already destroyed.
 */
#include "SensitivityPlugin.h"

#include "SensitivityWidget.h"
#include "VelmarinthCamera.h"

#include <QTabWidget>

namespace {

std::vector<std::shared_ptr<KYR::Feature>> remoteFeatures(const PlugInHostInterface2& host)
{
    const auto list = host.Features(ModuleTypeRemoteDevice);
    return std::vector<std::shared_ptr<KYR::Feature>>(list.begin(), list.end());
}

} // namespace

SensitivityPlugin::~SensitivityPlugin() { deleteWidgets(); }

bool SensitivityPlugin::Load(PlugInHostBaseInterface& host)
{
    // The version is asked first, and a host that fails the cast also ends as null, so both cases
    // take the same warning.
    auto* host2 = host.Version() < 2 ? nullptr : dynamic_cast<PlugInHostInterface2*>(&host);
    if (host2 == nullptr) {
        host.Log(PlugInHostLogWarning, "Host-Interface version mismatched.");
        return false;
    }
    m_host = host2;

    // The feature list is asked afresh for every use.
    if (Velmarinth::Camera::isSwirCamera(remoteFeatures(*m_host)) ||
        !Velmarinth::Camera::isTiravelCamera(remoteFeatures(*m_host))) {
        return false;
    }

    auto* widget = new SensitivityWidget(remoteFeatures(*m_host), host, m_host->TabWidget(QString()));
    m_widgets.append(widget);

    if (!widget->isAnyRequiredFeatureAvailable() || !widget->isSensorDefined()) {
        // Only the tab made here goes; those of other devices stay.
        m_widgets.removeAll(QPointer<SensitivityWidget>(widget));
        delete widget;
        return false;
    }

    // Without the group the load fails, but the widget stays in m_widgets until Unload or the
    // destructor deletes it.
    auto* group = qobject_cast<QTabWidget*>(m_host->TabWidget("Camera Image Calibration"));
    if (group == nullptr) {
        return false;
    }
    group->addTab(widget, "Sensitivity");
    return true;
}

bool SensitivityPlugin::Unload(PlugInHostBaseInterface& /*host*/)
{
    deleteWidgets();
    return true;
}

QList<SensitivityWidget*> SensitivityPlugin::widgets() const
{
    QList<SensitivityWidget*> live;
    for (const auto& widget : m_widgets) {
        if (widget) {
            live.append(widget.data());
        }
    }
    return live;
}

void SensitivityPlugin::deleteWidgets()
{
    // Works on a copy, so m_widgets is already empty while the tabs are being destroyed.
    const QList<QPointer<SensitivityWidget>> widgets = m_widgets;
    m_widgets.clear();
    for (const auto& widget : widgets) {
        delete widget.data();
    }
}
