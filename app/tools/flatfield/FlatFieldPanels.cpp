// The viewer panels of the flat-field wizard.
#include "tools/flatfield/FlatFieldDialog.h"

void FlatFieldDialog::setupPlots()
{
}

CentralDisplay* FlatFieldDialog::panelOf(QGroupBox*) const
{
    return nullptr;
}

void FlatFieldDialog::showInPair(QGroupBox*, QGroupBox*, const QImage&)
{
}

void FlatFieldDialog::setPlotRois(const QRect&)
{
}

void FlatFieldDialog::showOverlay(const QImage&)
{
}

void FlatFieldDialog::handleLeftMouseTwoClick()
{
}
