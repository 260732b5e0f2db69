// A frame for a histogram picture with the three 256-bin histograms it was
// given; it draws nothing of its own and nothing in the program creates it.
#pragma once

#include <QFrame>

#include <array>

class Ui_HistogramView;

class HistogramView : public QFrame {
    Q_OBJECT

public:
    // Copies 256 values of each array that is not null.
    HistogramView(QWidget* parent, int* red, int* green, int* blue);
    ~HistogramView() override;

    const std::array<int, 256>& red() const { return m_red; }
    const std::array<int, 256>& green() const { return m_green; }
    const std::array<int, 256>& blue() const { return m_blue; }

private:
    Ui_HistogramView* ui;
    std::array<int, 256> m_red{};
    std::array<int, 256> m_green{};
    std::array<int, 256> m_blue{};
};
