/*
 * Fills the dialog's source and channel boxes and ties the channel box to the view type.
 */
#include "display/ConfigureCentralDisplay.h"

ConfigureCentralDisplay::ConfigureCentralDisplay(QStringList sources, QStringList channels, QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    setWindowTitle(tr("Configure a tab widget"));
    l_device->hide();
    cb_device->hide();
    cb_source->addItems(sources);
    cb_selChannel->addItems(channels);
    // Acts on later changes only: until then the channel box keeps the state setupUi gave it.
    connect(cb_viewType, &QComboBox::currentTextChanged, this, &ConfigureCentralDisplay::onViewTypeChanged);
}

ConfigureCentralDisplay::~ConfigureCentralDisplay() = default;

void ConfigureCentralDisplay::onViewTypeChanged(QString viewTypeStr)
{
    cb_selChannel->setEnabled(viewTypeStr == QLatin1String("Single Channel"));
}
