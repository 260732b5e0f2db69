/*
 * Lays items out in lines of fixed height, keeping the items between two separators together as a
 * group. arrange() does the work for both heightForWidth(), which only counts lines, and
 * setGeometry(), which also places the items and reports a changed line count. Changes to the
 * entries or the wrap width invalidate the layout so that these run again.
 */
#include "widgets/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace {

int widthOf(const QLayoutItem* item)
{
    return item->sizeHint().width();
}

} // namespace

FlowLayout::FlowLayout(QWidget* parent, int lineHeight) : QLayout(parent), m_lineHeight(lineHeight) {}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; one handed out by takeAt() is no longer in the list and belongs
    // to the caller.
    for (const Entry& entry : m_entries) {
        delete entry.item;
    }
}

void FlowLayout::addSeparator(QWidget* separator)
{
    // Gives the separator its widget parent; the item created next only wraps the widget.
    addChildWidget(separator);
    m_entries.push_back({new QWidgetItem(separator), true});
    invalidate();
}

void FlowLayout::setWrapWidth(int width)
{
    if (width != m_wrapWidth) {
        m_wrapWidth = width;
        invalidate();
    }
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_entries.push_back({item, false});
    invalidate();
}

int FlowLayout::count() const
{
    return m_entries.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // An index out of range must give null, since Qt walks a layout's items until it gets one.
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size()) {
        return nullptr;
    }
    QLayoutItem* item = m_entries.at(index).item;
    m_entries.remove(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::wrapAt(int width) const
{
    // A wrap width of 0 or less sets no limit; otherwise it can only narrow the given width.
    return m_wrapWidth > 0 ? std::min(width, m_wrapWidth) : width;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    return arrange(QRect(0, 0, inner, 0), wrapAt(inner), false) * m_lineHeight + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // All of the row on one line.
    int width = 0;
    for (const Entry& entry : m_entries) {
        if (!entry.item->isEmpty()) {
            // spacing() can be negative when no spacing is set, so it is raised to 0.
            width += (width > 0 ? std::max(0, spacing()) : 0) + widthOf(entry.item);
        }
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), m_lineHeight + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return QSize(widestGroup() + margins.left() + margins.right(), m_lineHeight + margins.top() + margins.bottom());
}

// A group is never split, so the widest one sets the minimum width. Separators don't count, as
// they are dropped at the start of a line.
int FlowLayout::widestGroup() const
{
    const int gap = std::max(0, spacing());
    int widest = 0;
    int group = 0;
    for (const Entry& entry : m_entries) {
        if (entry.separator) {
            group = 0;
        } else if (!entry.item->isEmpty()) {
            group += (group > 0 ? gap : 0) + widthOf(entry.item);
            widest = std::max(widest, group);
        }
    }
    return widest;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int lines = arrange(inner, wrapAt(inner.width()), true);
    // Signals only a real change, not every new geometry.
    if (lines != m_lines) {
        m_lines = lines;
        emit lineCountChanged(lines);
    }
}

// Walks the groups and returns the number of lines, at least 1 even without items. With `place`
// false no item is touched, so a height query has no side effects.
int FlowLayout::arrange(const QRect& rect, int width, bool place) const
{
    const int gap = std::max(0, spacing());
    int x = rect.x();
    int y = rect.y();
    int lines = 1;
    bool lineEmpty = true;
    const auto put = [&](QLayoutItem* item) {
        if (!lineEmpty) {
            x += gap;
        }
        const int w = widthOf(item);
        if (place) {
            item->setGeometry(QRect(x, y, w, m_lineHeight));
        }
        x += w;
        lineEmpty = false;
    };
    // A separator that is not shown here keeps no room: it is given no width
    // where the line stands.
    const auto drop = [&](QLayoutItem* item) {
        if (place && item != nullptr && !item->isEmpty()) {
            item->setGeometry(QRect(x, y, 0, m_lineHeight));
        }
    };

    for (int i = 0; i < m_entries.size();) {
        // One group: the separator in front of it, if any, and the items up
        // to the next separator.
        QLayoutItem* separator = m_entries.at(i).separator ? m_entries.at(i++).item : nullptr;
        const int first = i;
        while (i < m_entries.size() && !m_entries.at(i).separator) {
            ++i;
        }
        // Width of the group's non-empty items with the gaps between them: widths 20 and 30 with a
        // gap of 5 make 55.
        int content = 0;
        for (int k = first; k < i; ++k) {
            const QLayoutItem* item = m_entries.at(k).item;
            if (!item->isEmpty()) {
                content += (content > 0 ? gap : 0) + widthOf(item);
            }
        }
        if (content == 0) {
            drop(separator); // it would separate nothing
            continue;
        }
        const bool separated = separator != nullptr && !separator->isEmpty();
        const int needed = (separated ? widthOf(separator) + gap : 0) + content;
        // With a width of 100, a gap of 5 and the line filled to 60, a group of 30 behind a
        // separator of 2 needs 37; 60 + 5 + 37 is 102, so it wraps. A group wider than the whole
        // line stays on an empty one, as a new line would not help.
        if (!lineEmpty && x + gap + needed - rect.x() > width) {
            ++lines;
            x = rect.x();
            y += m_lineHeight;
            lineEmpty = true;
        }
        if (separated) {
            if (lineEmpty) {
                // At the start of a line there is nothing to its left to separate.
                drop(separator);
            } else {
                put(separator);
            }
        }
        for (int k = first; k < i; ++k) {
            QLayoutItem* item = m_entries.at(k).item;
            if (!item->isEmpty()) {
                put(item);
            }
        }
    }
    return lines;
}
