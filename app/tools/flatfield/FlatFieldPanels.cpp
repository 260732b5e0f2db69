// The viewer panels of the flat-field wizard: the raw reference image with
// its horizontal line profile and, for PRNU, the applied-reference preview
// with its profile; the overlay and the plot region of the area selection.
#include "tools/flatfield/FlatFieldDialog.h"

#include "device/ConfigData.h"
#include "display/CentralDisplay.h"
#include "plots/Plot.h"
#include "views/GLImageView.h"
#include "views/MousePositionWidget.h"

#include <QGroupBox>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Fills the wizard's group boxes with CentralDisplay panels and routes images, plot regions and
// clicks through them. setupPlots has to run first. After that panelOf finds each panel again
// through the widget tree, so a mode without the calculated pair simply gets null and its updates
// are skipped. imageDisplay is set here for PRNU alone, so otherwise connectImageDisplay finds
// nothing to connect here and handleLeftMouseTwoClick returns early.
void FlatFieldDialog::setupPlots()
{
    // Runs before the loop because all panels share this one object.
    if (!configData) {
        configData = std::make_shared<ConfigData>();
    }
    struct PanelSpec {
        QGroupBox* box;
        ViewType type;
    };
    QVector<PanelSpec> panels{{gb_imageView, VIEW_TYPE_ALL_CHANNEL}, {gb_linePlot, VIEW_TYPE_HORIZONTAL_LINE_PLOT}};
    if (calibrationMode == KYR::PRNU) {
        panels << PanelSpec{gb_imageViewCalculated, VIEW_TYPE_ALL_CHANNEL}
               << PanelSpec{gb_linePlotCalculated, VIEW_TYPE_HORIZONTAL_LINE_PLOT};
    }
    const QString stream = camera != nullptr && !streamNames.isEmpty() ? streamNames.last() : QString();
    for (const PanelSpec& spec : panels) {
        auto* panel = new CentralDisplay(configData, streamNames, stream, spec.type, this, QString(), QString());
        panel->scrollArea_3->hide();
        // The plot's buttons take focus neither by Tab nor by click, so keyboard input stays where
        // it was.
        if (spec.box == gb_linePlot) {
            for (QPushButton* button : panel->findChildren<QPushButton*>()) {
                button->setFocusPolicy(Qt::NoFocus);
            }
        }
        if (spec.box == gb_imageViewCalculated) {
            CentralViewer* viewer = panel->getViewerWidget();
            if (viewer != nullptr && viewer->getGLImgView() != nullptr) {
                viewer->getGLImgView()->useOneBuffer(true);
            }
        }
        // A widget holds one layout at a time, so a layout from the form is reused.
        QLayout* layout = spec.box->layout();
        if (layout == nullptr) {
            layout = new QVBoxLayout(spec.box);
        }
        // The panel belongs to the group box from here on.
        layout->addWidget(panel);
        if (calibrationMode == KYR::PRNU && spec.box == gb_imageView) {
            imageDisplay = panel;
        }
    }
}

CentralDisplay* FlatFieldDialog::panelOf(QGroupBox* box) const
{
    // addWidget made the panel a direct child of the box, so the search need not descend into the
    // panel's own widgets.
    return box != nullptr ? box->findChild<CentralDisplay*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FlatFieldDialog::connectImageDisplay()
{
    if (imageDisplay == nullptr) {
        return;
    }
    if (MousePositionWidget* readOut = imageDisplay->getMousePositionWidget()) {
        // The event is ignored; the handler asks the panel for the coordinate instead.
        connect(readOut, &MousePositionWidget::mouseRelease, this, [this](QEvent*) { handleLeftMouseTwoClick(); });
    }
    connect(imageDisplay->lineEditZoom, &QLineEdit::textChanged, this, &FlatFieldDialog::onZoomTextChanged);
}

void FlatFieldDialog::showInPair(QGroupBox* imageBox, QGroupBox* plotBox, const QImage& image)
{
    if (CentralDisplay* panel = panelOf(imageBox)) {
        if (CentralViewer* viewer = panel->getViewerWidget()) {
            viewer->onNewImageData(image, true);
            if (GLImageView* view = viewer->getGLImgView()) {
                // Fitting comes after the hand-over so that it applies to the new image.
                view->onFitToViewRect();
            }
        }
    }
    if (CentralDisplay* panel = panelOf(plotBox)) {
        if (CentralViewer* viewer = panel->getViewerWidget()) {
            viewer->onNewImageData(image, true);
        }
    }
}

void FlatFieldDialog::setPlotRois(const QRect& roi)
{
    for (QGroupBox* box : {gb_linePlot, gb_linePlotCalculated}) {
        CentralDisplay* panel = panelOf(box);
        // A dynamic_cast of null yields null, so an absent viewer and one that is no Plot end in
        // the same check.
        auto* plot = panel != nullptr ? dynamic_cast<Plot*>(panel->getViewerWidget()) : nullptr;
        if (plot != nullptr) {
            plot->setROISelectionRect(roi);
        }
    }
}

void FlatFieldDialog::showOverlay(const QImage& image)
{
    CentralDisplay* panel = panelOf(gb_imageView);
    if (panel != nullptr && panel->getViewerWidget() != nullptr) {
        // Passes false where showInPair passes true, and leaves the view's fit alone.
        panel->getViewerWidget()->onNewImageData(image, false);
    }
}

void FlatFieldDialog::handleLeftMouseTwoClick()
{
    if (imageDisplay == nullptr) {
        return;
    }
    const QPoint position = imageDisplay->getCurrentCoordinate();
    handleClickAt(position.x(), position.y());
}
