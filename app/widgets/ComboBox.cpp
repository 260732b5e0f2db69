#include "widgets/ComboBox.h"

#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // A turn of the wheel must not give the box the focus on its way past.
    setFocusPolicy(Qt::StrongFocus);
}

void ComboBox::wheelEvent(QWheelEvent* event)
{
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}
