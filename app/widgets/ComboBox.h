#pragma once

#include <QComboBox>

// A combo box that reacts to the mouse wheel only while it has the keyboard
// focus; otherwise the wheel passes on to the parent (a scroll area scrolls
// instead of the choice changing).
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
