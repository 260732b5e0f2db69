/*
 * Selects a number from its end back to its start, because a line edit scrolls to its cursor.
 * show() and the double-click filter both take the number to be the text between the two affix
 * lengths, which they ask for anew when needed.
 */
#include "widgets/SpinBoxTextStart.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QLineEdit>

#include <algorithm>

SpinBoxTextStart::SpinBoxTextStart(QAbstractSpinBox* box, QLineEdit* edit,
                                   std::function<std::pair<int, int>()> affixes)
    : QObject(box), m_box(box), m_edit(edit), m_affixes(std::move(affixes))
{
    m_edit->installEventFilter(this);
}

void SpinBoxTextStart::show()
{
    if (!m_box->hasFocus()) {
        m_edit->setCursorPosition(0);
        return;
    }
    const auto [prefix, suffix] = m_affixes();
    // A selection that starts behind the number's first character is the user's own and stays.
    if (!m_edit->hasSelectedText() || m_edit->selectionStart() > prefix) {
        return;
    }
    const int numberEnd = static_cast<int>(m_edit->text().size()) - suffix;
    // With "$ 250 mm" all selected, prefix 2 and suffix 3, end is min(8, 5) = 5, and
    // setSelection(5, -3) covers "250".
    const int end =
        std::min(m_edit->selectionStart() + static_cast<int>(m_edit->selectedText().size()), numberEnd);
    if (end > prefix) {
        m_edit->setSelection(end, prefix - end); // backwards: the cursor ends at the start
    }
}

bool SpinBoxTextStart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::MouseButtonDblClick) {
        const auto [prefix, suffix] = m_affixes();
        const int numberEnd = static_cast<int>(m_edit->text().size()) - suffix;
        if (numberEnd > prefix) {
            m_edit->setSelection(numberEnd, prefix - numberEnd);
        }
        // Consumed even when there is no number, so that the line edit does not select a word
        // itself.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
