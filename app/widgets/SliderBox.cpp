#include "widgets/SliderBox.h"

#include "widgets/LongLongSpinBox.h"
#include "widgets/Slider.h"
#include "widgets/SliderBoxSupport.h"

#include <QEvent>

#include <algorithm>
#include <limits>

SliderBox::SliderBox(QWidget* parent, bool sliderFirst)
    : QWidget(parent)
{
    m_spinBox = new LongLongSpinBox(nullptr);
    m_slider = new Slider(Qt::Horizontal, nullptr);
    SliderBoxSupport::layOut(this, m_spinBox, m_slider, sliderFirst);
    setSingleStep(1);
    connect(m_slider, &QAbstractSlider::valueChanged, this, &SliderBox::_onSliderValueChanged);
    connect(m_spinBox, &LongLongSpinBox::valueChanged, this, &SliderBox::_onSpinBoxChanged);
}

void SliderBox::setRange(long long minimum, long long maximum)
{
    constexpr long long intMin = std::numeric_limits<int>::min();
    constexpr long long intMax = std::numeric_limits<int>::max();
    if (minimum >= intMin && minimum <= intMax && maximum >= intMin && maximum <= intMax) {
        m_slider->SetRange(static_cast<int>(minimum), static_cast<int>(maximum), 0, 0);
    } else {
        // The slider cannot cover this range; only the spin box edits it.
        m_sliderInRange = false;
        m_slider->setEnabled(false);
        disconnect(m_slider, &QAbstractSlider::valueChanged, this, &SliderBox::_onSliderValueChanged);
    }
    m_spinBox->setRange(minimum, maximum);
}

void SliderBox::setValidValues(const std::vector<long long>& values)
{
    if (values.size() < 2)
        return;
    for (long long v : values)
        m_validValues.append(v);
    std::sort(m_validValues.begin(), m_validValues.end());
    m_spinBox->setValidValues(values);
    m_slider->SetRange(0, m_validValues.size() - 1, 0, 0);
    m_slider->SetSingleStep(1);
}

void SliderBox::setSingleStep(long long step)
{
    const int intStep = SliderBoxSupport::clampToInt(step);
    m_slider->SetSingleStep(intStep);
    m_spinBox->setSingleStep(intStep);
}

void SliderBox::setSuffix(QString suffix)
{
    m_spinBox->setSuffix(suffix);
}

void SliderBox::setValue(long long value)
{
    m_spinBox->setValue(value);
}

long long SliderBox::value() const
{
    return m_spinBox->value();
}

long long SliderBox::minimum() const
{
    return m_spinBox->minimum();
}

long long SliderBox::maximum() const
{
    return m_spinBox->maximum();
}

void SliderBox::setKeyboardTracking(bool tracking)
{
    m_spinBox->setKeyboardTracking(tracking);
}

void SliderBox::setEnabled(bool enabled)
{
    m_spinBox->setEnabled(enabled);
    m_slider->setEnabled(enabled && m_sliderInRange);
}

void SliderBox::_onSliderValueChanged(int position)
{
    if (m_validValues.size() >= 2) {
        if (position >= 0 && position < m_validValues.size())
            m_spinBox->setValue(m_validValues.at(position));
        return;
    }
    // Snap the position to the step grid that starts at the slider's minimum.
    const long long minimum = m_slider->minimum();
    const long long step = m_slider->singleStep() > 0 ? m_slider->singleStep() : 1;
    long long snapped = minimum + ((position - minimum + step / 2) / step) * step;
    if (snapped > m_slider->maximum())
        snapped -= step; // the grid point past the maximum is no value of the range
    m_spinBox->setValue(snapped);
    // The spin box may already hold that value; the slider shows it all the same.
    if (m_slider->value() != m_spinBox->value())
        m_slider->setValue(SliderBoxSupport::clampToInt(m_spinBox->value()));
}

void SliderBox::_onSpinBoxChanged(long long value)
{
    if (m_validValues.size() < 2) {
        m_slider->setValue(SliderBoxSupport::clampToInt(value));
        return;
    }
    // The nearest valid value; the lower one on a tie.
    int index = 0;
    if (value <= m_validValues.first()) {
        index = 0;
    } else if (value >= m_validValues.last()) {
        index = m_validValues.size() - 1;
    } else {
        const auto upper = std::lower_bound(m_validValues.cbegin(), m_validValues.cend(), value);
        index = static_cast<int>(upper - m_validValues.cbegin());
        if (*upper != value) {
            const unsigned long long below = static_cast<unsigned long long>(value) - *(upper - 1);
            const unsigned long long above = static_cast<unsigned long long>(*upper) - value;
            if (below <= above)
                --index;
        }
    }
    m_spinBox->setValue(m_validValues.at(index));
    m_slider->setValue(index);
}

bool SliderBox::eventFilter(QObject* watched, QEvent* event)
{
    if (SliderBoxSupport::endsEdit(watched, event, m_spinBox, m_slider)) {
        // The spin box takes its typed text over only when it handles the
        // focus loss itself, after this filter: take it over now, so that
        // whoever reacts to the end of the edit reads the typed value.
        if (SliderBoxSupport::isFocusOut(watched, event, m_spinBox))
            m_spinBox->onEditingFinished();
        emit editingFinished();
    }
    return QWidget::eventFilter(watched, event);
}
