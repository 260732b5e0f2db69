#pragma once

#include <QString>
#include <QWidget>

class DoubleSpinBox;
class Slider;

// Edits a double with a spin box and a horizontal slider side by side. Values
// map onto the slider's int positions through a power-of-ten multiplier chosen
// from the step (call setSingleStep() before setRange()); the slider can use a
// logarithmic scale. A range whose slider positions do not fit an int
// disables the slider.
class DoubleSliderBox : public QWidget
{
    Q_OBJECT

public:
    DoubleSliderBox(QWidget* parent, bool sliderFirst);

    // Non-zero positions give a logarithmic slider from firstPosition to lastPosition.
    void setRange(double minimum, double maximum, double firstPosition, double lastPosition);
    void setSingleStep(double step);
    // The multiplier that turns a value with the given step into slider positions.
    double calcSliderMultiplier(double step);
    void setSuffix(QString suffix);
    void setValue(double value);
    double value() const;
    double minimum() const;
    double maximum() const;
    void setKeyboardTracking(bool tracking);

signals:
    void valueChanged(double value);
    // The edit ended: focus left the box, or Return/Enter was released in it.
    void editingFinished();

public slots:
    // Enables or disables both children.
    void setEnabled(bool enabled);
    void _onSliderValueChanged(int value);
    void _onDoubleSpinBoxChanged(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DoubleSpinBox* m_spinBox = nullptr;
    Slider* m_slider = nullptr;
    double m_multiplier = 1.0;
    // False while the range does not fit the slider's int positions.
    bool m_sliderInRange = true;
};
