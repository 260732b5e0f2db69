#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class LongLongSpinBox;
class Slider;

// Edits a signed 64-bit number with a spin box and a horizontal slider side
// by side: moving the slider sets the spin box (snapped to the step grid that
// starts at the minimum), changing the spin box moves the slider. With a list
// of valid values the slider steps through the list and typed numbers go to
// the nearest valid value. A range beyond the int range disables the slider.
class SliderBox : public QWidget
{
    Q_OBJECT

public:
    SliderBox(QWidget* parent, bool sliderFirst);

    void setRange(long long minimum, long long maximum);
    void setValidValues(const std::vector<long long>& values);
    void setSingleStep(long long step);
    void setSuffix(QString suffix);
    void setValue(long long value);
    long long value() const;
    long long minimum() const;
    long long maximum() const;
    void setKeyboardTracking(bool tracking);

signals:
    // The edit ended: focus left the box, or Return/Enter was released in it.
    void editingFinished();

public slots:
    // Enables or disables both children.
    void setEnabled(bool enabled);
    void _onSliderValueChanged(int position);
    void _onSpinBoxChanged(long long value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LongLongSpinBox* m_spinBox = nullptr;
    Slider* m_slider = nullptr;
    QList<long long> m_validValues;
    // False while the range does not fit the slider's int positions.
    bool m_sliderInRange = true;
};
