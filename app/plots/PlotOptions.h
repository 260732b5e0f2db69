// The options window of a plot viewer: one check box per channel (Red,
// Green, Blue, Alpha, Total) and the bit mask of the channels the plot
// draws. Every click changes the mask at once and redraws the plot. The
// Total box is offered only by plots with a total channel, the Alpha box
// only while the plot holds alpha data or its view shows a four-channel
// image. It is a dialog of the plot (so of the plot's window, in front of
// it, also when that window is modal), shown below the plot's options
// button with its box titled for the plot. GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>

class Plot;
class QCheckBox;
class Ui_PlotOptions;

class PlotOptions : public QWidget {
    Q_OBJECT

public:
    enum EOption : uint32_t {
        RED_OPTION = 1,
        GREEN_OPTION = 2,
        BLUE_OPTION = 4,
        ALPHA_OPTION = 8,
        TOTAL_OPTION = 16,
    };

    explicit PlotOptions(Plot* plot);
    ~PlotOptions() override;

    bool isOptionEnabled(const EOption& option) const { return (m_options & option) != 0; }
    void setOptionEnabled(const EOption& option) { m_options |= option; }
    void setOptionDisabled(const EOption& option) { m_options &= ~static_cast<uint32_t>(option); }
    uint32_t options() const { return m_options; }

    bool isAlphaOptionAvailable() const;
    // Shows or hides the Total and Alpha boxes; the mask is not touched.
    void updateView();
    Ui_PlotOptions* form() const { return ui; }

public slots:
    void makeActive();

private:
    void setupConnections();
    void updatePlotViewOnCheckBoxSelection(QCheckBox* box, const EOption& option);

    Ui_PlotOptions* ui;
    uint32_t m_options = RED_OPTION | GREEN_OPTION | BLUE_OPTION | ALPHA_OPTION;
    Plot* m_plot;
};
