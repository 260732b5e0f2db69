#pragma once

#include <QSlider>

// Slider with a value scale of its own, linear or logarithmic. In logarithmic
// mode the slider's positions run from the first to the last position and map
// onto the value scale minimum..maximum through the logarithm.
class Slider : public QSlider
{
    Q_OBJECT

public:
    Slider(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Non-zero positions ask for the logarithmic scale; it needs a positive
    // minimum below the maximum, and the scale stays linear without one.
    void SetRange(int minimum, int maximum, int firstPosition, int lastPosition);
    void SetValue(int value);
    int GetValue() const;
    // In logarithmic mode the step is always one position.
    void SetSingleStep(int step);
    int Minimum() const;
    int Maximum() const;

signals:
    // The value (in the value scale) after every change of the position.
    void ValueChanged(int value);

public slots:
    void _onSliderValueChanged(int position);

private:
    bool isLogarithmic() const;

    int m_minimum = 0;
    int m_maximum = 0;
    int m_firstPosition = 0;
    int m_lastPosition = 0;
};
