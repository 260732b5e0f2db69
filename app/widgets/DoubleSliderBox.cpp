#include "widgets/DoubleSliderBox.h"

#include "widgets/DoubleSpinBox.h"
#include "widgets/Slider.h"
#include "widgets/SliderBoxSupport.h"

#include <QEvent>

#include <cmath>
#include <limits>

namespace {

// Whether a slider bound fits an int; the lowest int value does not count.
bool fitsSlider(double bound)
{
    return !std::isnan(bound) && bound > static_cast<double>(std::numeric_limits<int>::min())
        && bound <= static_cast<double>(std::numeric_limits<int>::max());
}

} // namespace

DoubleSliderBox::DoubleSliderBox(QWidget* parent, bool sliderFirst)
    : QWidget(parent)
{
    m_spinBox = new DoubleSpinBox(nullptr);
    m_slider = new Slider(Qt::Horizontal, nullptr);
    SliderBoxSupport::layOut(this, m_spinBox, m_slider, sliderFirst);
    m_spinBox->setDecimals(4);
    setSingleStep(1);
    connect(m_slider, &Slider::ValueChanged, this, &DoubleSliderBox::_onSliderValueChanged);
    connect(m_spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &DoubleSliderBox::_onDoubleSpinBoxChanged);
}

double DoubleSliderBox::calcSliderMultiplier(double step)
{
    if (step < 0.0000001)
        return 100000000000.0;
    if (step < 0.000001)
        return 10000000000.0;
    if (step < 0.00001)
        return 1000000000.0;
    if (step < 0.0001)
        return 100000000.0;
    if (step < 0.001)
        return 10000000.0;
    if (step < 0.01)
        return 1000000.0;
    if (step < 0.1)
        return 100000.0;
    if (step < 1)
        return 10000.0;
    return 1.0; // also for a step that is not a number
}

void DoubleSliderBox::setSingleStep(double step)
{
    m_multiplier = calcSliderMultiplier(step);
    m_spinBox->setDecimals(6);
    m_spinBox->setSingleStep(step);
    m_slider->SetSingleStep(SliderBoxSupport::roundToInt(step * m_multiplier));
}

void DoubleSliderBox::setRange(double minimum, double maximum, double firstPosition, double lastPosition)
{
    const double upper = std::floor(maximum * m_multiplier);
    const double lower = std::ceil(minimum * m_multiplier);
    if (fitsSlider(upper) && fitsSlider(lower)) {
        m_slider->SetRange(static_cast<int>(lower), static_cast<int>(upper), SliderBoxSupport::roundToInt(std::trunc(firstPosition)),
                           SliderBoxSupport::roundToInt(std::trunc(lastPosition)));
    } else {
        // The slider keeps its old range; only the spin box edits this one.
        m_sliderInRange = false;
        m_slider->setEnabled(false);
    }
    m_spinBox->setRange(minimum, maximum);
    m_spinBox->setminMaxVal(minimum, maximum);
}

void DoubleSliderBox::setSuffix(QString suffix)
{
    m_spinBox->setSuffix(suffix);
}

void DoubleSliderBox::setValue(double value)
{
    m_spinBox->setValue(value);
}

double DoubleSliderBox::value() const
{
    return m_spinBox->value();
}

double DoubleSliderBox::minimum() const
{
    return m_spinBox->minimum();
}

double DoubleSliderBox::maximum() const
{
    return m_spinBox->maximum();
}

void DoubleSliderBox::setKeyboardTracking(bool tracking)
{
    m_spinBox->setKeyboardTracking(tracking);
}

void DoubleSliderBox::setEnabled(bool enabled)
{
    m_spinBox->setEnabled(enabled);
    m_slider->setEnabled(enabled && m_sliderInRange);
}

void DoubleSliderBox::_onSliderValueChanged(int value)
{
    if (!m_sliderInRange)
        return;
    // Snap to the step grid that starts at the slider's lowest position.
    const long long minimum = m_slider->minimum();
    const long long step = m_slider->singleStep() > 0 ? m_slider->singleStep() : 1;
    const long long snapped = minimum + ((value - minimum + step / 2) / step) * step;
    m_spinBox->setValue(static_cast<double>(snapped) / m_multiplier);
}

void DoubleSliderBox::_onDoubleSpinBoxChanged(double value)
{
    m_slider->blockSignals(true);
    m_slider->SetValue(SliderBoxSupport::roundToInt(value * m_multiplier));
    m_slider->blockSignals(false);
    emit valueChanged(value);
}

bool DoubleSliderBox::eventFilter(QObject* watched, QEvent* event)
{
    if (SliderBoxSupport::endsEdit(watched, event, m_spinBox, m_slider)) {
        // The spin box takes its typed text over only when it handles the
        // focus loss itself, after this filter: take it over now, so that
        // whoever reacts to the end of the edit reads the typed value.
        if (SliderBoxSupport::isFocusOut(watched, event, m_spinBox))
            m_spinBox->interpretText();
        emit editingFinished();
    }
    return QWidget::eventFilter(watched, event);
}

