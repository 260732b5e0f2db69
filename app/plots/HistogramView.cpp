/*
 * Sets up the form and keeps copies of the bins, so the caller's arrays need not outlive the
 * constructor.
 */
#include "plots/HistogramView.h"

#include "ui_HistogramView.h"

#include <algorithm>

HistogramView::HistogramView(QWidget* parent, int* red, int* green, int* blue)
    : QFrame(parent), ui(new Ui_HistogramView)
{
    ui->setupUi(this);
    // A null array leaves its bins at zero.
    if (red != nullptr) {
        std::copy(red, red + 256, m_red.begin());
    }
    if (green != nullptr) {
        std::copy(green, green + 256, m_green.begin());
    }
    if (blue != nullptr) {
        std::copy(blue, blue + 256, m_blue.begin());
    }
}

HistogramView::~HistogramView()
{
    delete ui;
}
