#pragma once

#include <QLayout>
#include <QVector>

// A row of widgets that goes on in further lines where it is too wide.
// Items are laid out left to right at their preferred widths, in lines of
// one height. The row is made of groups: a new line begins only at a
// separator (added with addSeparator), and the separator that would begin
// a line is not shown there. Hidden widgets take no room.
//
// The row wraps at its own width, or at the narrower width set with
// setWrapWidth: a row in a horizontally scrolled area that something else
// makes wider than its view wraps at the view's width, so that every group
// can be seen without scrolling.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    FlowLayout(QWidget* parent, int lineHeight);
    ~FlowLayout() override;

    // A separator in front of the group that follows it.
    void addSeparator(QWidget* separator);
    // 0: the row's own width only.
    void setWrapWidth(int width);
    int lineHeight() const { return m_lineHeight; }
    // The lines of the row as it was laid out last.
    int lineCount() const { return m_lines; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

signals:
    void lineCountChanged(int lines);

private:
    struct Entry {
        QLayoutItem* item;
        bool separator;
    };
    // Places the items in `rect` when `place` is set; returns the number of
    // lines that a row of `width` pixels needs.
    int arrange(const QRect& rect, int width, bool place) const;
    // The width of the widest group, separators left out.
    int widestGroup() const;
    // The width the row wraps at when it is `width` wide.
    int wrapAt(int width) const;

    QVector<Entry> m_entries;
    int m_lineHeight;
    int m_wrapWidth = 0;
    int m_lines = 1;
};
