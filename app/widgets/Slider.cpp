/*
 * QSlider holds the position, while this class keeps the value scale beside it and converts in
 * SetValue() and GetValue(). Without a logarithmic scale, position and value are the same number.
 */
#include "widgets/Slider.h"

#include "widgets/SliderBoxSupport.h"

#include <cmath>

using SliderBoxSupport::roundToInt;

Slider::Slider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    connect(this, &QAbstractSlider::valueChanged, this, &Slider::_onSliderValueChanged);
}

bool Slider::isLogarithmic() const
{
    return (m_firstPosition != 0 || m_lastPosition != 0) && m_firstPosition != m_lastPosition && m_minimum > 0
        && m_maximum > m_minimum;
}

void Slider::SetRange(int minimum, int maximum, int firstPosition, int lastPosition)
{
    // Stored before setRange(), which may move the position and so run GetValue() on these fields.
    m_minimum = minimum;
    m_maximum = maximum;
    m_firstPosition = firstPosition;
    m_lastPosition = lastPosition;
    if (isLogarithmic())
        setRange(firstPosition, lastPosition);
    else
        setRange(minimum, maximum);
}

void Slider::SetValue(int value)
{
    if (!isLogarithmic()) {
        setValue(value);
        return;
    }
    if (value <= 0) {
        // Zero and below have no logarithm; minimum() is the lowest position here, not the value
        // Minimum().
        setValue(minimum());
        return;
    }
    const double a = std::log(static_cast<double>(m_minimum));
    const double b = std::log(static_cast<double>(m_maximum));
    const double k = (b - a) / (static_cast<double>(m_lastPosition) - m_firstPosition);
    // For values 1 to 1000 on positions 0 to 300, k is about 0.023, so 10 lands on position 100
    // and GetValue() turns 100 back into 10.
    setValue(roundToInt((std::log(static_cast<double>(value)) - a) / k + m_firstPosition));
}

int Slider::GetValue() const
{
    if (!isLogarithmic())
        return value();
    const double a = std::log(static_cast<double>(m_minimum));
    const double b = std::log(static_cast<double>(m_maximum));
    const double k = (b - a) / (static_cast<double>(m_lastPosition) - m_firstPosition);
    return roundToInt(std::exp(k * (value() - m_firstPosition) + a));
}

void Slider::SetSingleStep(int step)
{
    // The mode is read at the time of the call, so SetRange() belongs before it.
    setSingleStep(isLogarithmic() ? 1 : step);
}

int Slider::Minimum() const
{
    return m_minimum;
}

int Slider::Maximum() const
{
    return m_maximum;
}

void Slider::_onSliderValueChanged(int)
{
    emit ValueChanged(GetValue());
}
