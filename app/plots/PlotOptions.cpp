/*
 * Keeps a bit mask in step with the check boxes of a plot's dialog. A click runs a shared handler,
 * which sets or clears the bit of that box and then asks the plot to redraw. Opening the dialog
 * first refreshes its owner window, title and visible boxes.
 */
#include "plots/PlotOptions.h"

#include "plots/Plot.h"
#include "ui_PlotOptions.h"
#include "ui_Plot.h"
#include "views/GLImageView.h"

#include <QWindow>

PlotOptions::PlotOptions(Plot* plot) : QWidget(plot, Qt::Dialog), ui(new Ui_PlotOptions), m_plot(plot)
{
    ui->setupUi(this);
    setFixedSize(410, 100);
    setupConnections();
}

PlotOptions::~PlotOptions()
{
    delete ui;
}

bool PlotOptions::isAlphaOptionAvailable() const
{
    if (m_plot->isAlphaChannelAvailable()) {
        return true;
    }
    // Without alpha data the view decides, and a plot without a view offers no Alpha box.
    const GLImageView* view = m_plot->getGLImgView();
    return view != nullptr && view->getCurrentImageInfo().channels == 4;
}

void PlotOptions::updateView()
{
    ui->cb_totalChannel->setVisible(m_plot->isTotalChannelAvailable());
    ui->cb_alphaChannel->setVisible(isAlphaOptionAvailable());
}

void PlotOptions::makeActive()
{
    // A dialog of the plot's window, which may have changed since the last
    // time (a panel dragged out of its tab bar).
    const QWidget* owner = m_plot->window();
    // Without native handles, as before the dialog's first show, there is nothing to re-attach
    // yet.
    if (windowHandle() != nullptr && owner->windowHandle() != nullptr &&
        windowHandle()->transientParent() != owner->windowHandle()) {
        windowHandle()->setTransientParent(owner->windowHandle());
    }
    ui->gb_plotOptions->setTitle(tr("%1 options").arg(m_plot->getPlotTitle()));
    updateView();
    if (!isVisible()) {
        // Below the button that opens it; the screen's edges are the
        // window fitting's to keep.
        const QWidget* button = m_plot->form()->pb_option;
        // The x offset lines up the right edges: with a button 80 wide and the dialog 410 wide it
        // is 80 - 410 = -330.
        move(button->mapToGlobal(QPoint(button->width() - width(), button->height())));
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void PlotOptions::setupConnections()
{
    const struct {
        QCheckBox* box;
        EOption option;
    } boxes[] = {
        {ui->cb_redChannel, RED_OPTION},     {ui->cb_greenChannel, GREEN_OPTION}, {ui->cb_blueChannel, BLUE_OPTION},
        {ui->cb_alphaChannel, ALPHA_OPTION}, {ui->cb_totalChannel, TOTAL_OPTION},
    };
    for (const auto& entry : boxes) {
        QCheckBox* box = entry.box;
        const EOption option = entry.option;
        // clicked fires for user clicks but not for setChecked(), so ticking a box from code
        // leaves the mask as it is. The captures are copies because the table is gone when the
        // handler runs.
        connect(box, &QCheckBox::clicked, box, [this, box, option] { updatePlotViewOnCheckBoxSelection(box, option); },
                Qt::DirectConnection);
    }
}

void PlotOptions::updatePlotViewOnCheckBoxSelection(QCheckBox* box, const EOption& option)
{
    if (box->isChecked()) {
        setOptionEnabled(option);
    } else {
        setOptionDisabled(option);
    }
    m_plot->updatePlotViewImage();
}
