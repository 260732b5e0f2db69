#include "plots/PlotOptions.h"

#include "plots/Plot.h"
#include "ui_PlotOptions.h"
#include "views/GLImageView.h"

PlotOptions::PlotOptions(Plot* plot) : QWidget(nullptr), ui(new Ui_PlotOptions), m_plot(plot)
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
    updateView();
    show();
    raise();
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
