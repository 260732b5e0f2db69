#pragma once

#include <QObject>

#include <functional>
#include <utility>

class QAbstractSpinBox;
class QLineEdit;

// Keeps the start of a spin box's text in view when the box is too narrow
// for it: the number's leading digits rather than the suffix's tail. Without
// the focus the cursor stands at the text's start; with it, a selection that
// begins at the number covers the number only and keeps the cursor at its
// start, and a double click selects the number so (a word of it would reach
// up to the suffix and show the tail). Text being typed is left as it is.
// The box calls show() after a new value and after the focus came or went.
class SpinBoxTextStart : public QObject
{
public:
    // `affixes` gives the lengths of the box's prefix and suffix as shown.
    SpinBoxTextStart(QAbstractSpinBox* box, QLineEdit* edit, std::function<std::pair<int, int>()> affixes);

    void show();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractSpinBox* m_box;
    QLineEdit* m_edit;
    std::function<std::pair<int, int>()> m_affixes;
};
