// The wrapping row: where its lines break, what a separator at a line's
// start and a hidden widget take, and the heights and sizes it asks for.
#include "widgets/FlowLayout.h"

#include <QFrame>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kLine = 20;
constexpr int kGap = 4;
constexpr int kSeparator = 3;

// Groups of fixed-width boxes, a separator in front of every group but
// the first: each group is a label of 40 and a field of 60 pixels.
class Row : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = std::make_unique<QWidget>();
        layout = new FlowLayout(container.get(), kLine);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kGap);
        for (int g = 0; g < 4; ++g) {
            if (g > 0) {
                auto* line = new QFrame(container.get());
                line->setFrameShape(QFrame::VLine); // 3 pixels wide, as the style draws it
                separators.push_back(line);
                layout->addSeparator(line);
            }
            labels.push_back(box(40));
            fields.push_back(box(60));
            layout->addWidget(labels.back());
            layout->addWidget(fields.back());
        }
    }

    QWidget* box(int width)
    {
        auto* w = new QFrame(container.get());
        w->setFixedWidth(width);
        return w;
    }

    // Lays the row out `width` pixels wide.
    void layOut(int width)
    {
        container->resize(width, layout->heightForWidth(width));
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    }

    std::unique_ptr<QWidget> container;
    FlowLayout* layout = nullptr;
    std::vector<QWidget*> labels;
    std::vector<QWidget*> fields;
    std::vector<QWidget*> separators;
};

// label + gap + field; a separator with its gaps between groups.
constexpr int kGroup = 40 + kGap + 60;
constexpr int kBetween = kGap + kSeparator + kGap;

} // namespace

TEST_F(Row, OneLineWhenWideEnoughInTheOrderAdded)
{
    const int oneLine = 4 * kGroup + 3 * kBetween;
    EXPECT_EQ(layout->sizeHint(), QSize(oneLine, kLine));
    EXPECT_EQ(layout->minimumSize(), QSize(kGroup, kLine));
    layOut(oneLine);
    EXPECT_EQ(layout->lineCount(), 1);
    EXPECT_EQ(layout->heightForWidth(oneLine), kLine);
    int x = 0;
    for (int g = 0; g < 4; ++g) {
        if (g > 0) {
            EXPECT_EQ(separators[g - 1]->geometry(), QRect(x + kGap, 0, kSeparator, kLine));
            x += kBetween;
        }
        EXPECT_EQ(labels[g]->geometry(), QRect(x, 0, 40, kLine)) << g;
        EXPECT_EQ(fields[g]->geometry(), QRect(x + 40 + kGap, 0, 60, kLine)) << g;
        x += kGroup;
    }
}

TEST_F(Row, LinesBreakOnlyBetweenGroupsAndTheSeparatorThereTakesNoRoom)
{
    struct Case {
        int width;
        int lines;
        std::vector<int> lineOfGroup;
    };
    const Case cases[] = {
        // One pixel short of the whole row: the last group goes on.
        {4 * kGroup + 3 * kBetween - 1, 2, {0, 0, 0, 1}},
        {2 * kGroup + kBetween, 2, {0, 0, 1, 1}},
        // Narrower than a group: a group is never split, it overflows.
        {kGroup - 10, 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        layOut(c.width);
        EXPECT_EQ(layout->lineCount(), c.lines);
        EXPECT_EQ(layout->heightForWidth(c.width), c.lines * kLine);
        for (int g = 0; g < 4; ++g) {
            const int y = c.lineOfGroup[g] * kLine;
            EXPECT_EQ(labels[g]->y(), y) << g;
            EXPECT_EQ(fields[g]->y(), y) << g;
            EXPECT_EQ(fields[g]->x(), labels[g]->x() + 40 + kGap) << g;
            const bool startsLine = g == 0 || c.lineOfGroup[g] != c.lineOfGroup[g - 1];
            if (startsLine) {
                EXPECT_EQ(labels[g]->x(), 0) << g;
            }
            if (g > 0) {
                // Shown between groups on one line, of no width before a
                // group that begins a line.
                EXPECT_EQ(separators[g - 1]->width(), startsLine ? 0 : kSeparator) << g;
                EXPECT_TRUE(container->rect().contains(separators[g - 1]->geometry())) << g;
            }
        }
    }
}

TEST_F(Row, HiddenWidgetsAndEmptyGroupsTakeNoRoom)
{
    // The second group hidden with its separator, as a counter that the
    // producer does not report: three groups fit where four did not.
    separators[0]->hide();
    labels[1]->hide();
    fields[1]->hide();
    const int threeGroups = 3 * kGroup + 2 * kBetween;
    EXPECT_EQ(layout->sizeHint().width(), threeGroups);
    layOut(threeGroups);
    EXPECT_EQ(layout->lineCount(), 1);
    EXPECT_EQ(labels[2]->x(), kGroup + kBetween);

    // A separator left shown in front of a group with nothing shown
    // separates nothing.
    separators[0]->show();
    layOut(threeGroups);
    EXPECT_EQ(layout->lineCount(), 1);
    EXPECT_EQ(separators[0]->width(), 0);
    EXPECT_EQ(labels[2]->x(), kGroup + kBetween);
}

TEST_F(Row, WrapWidthNarrowerThanTheRowDecidesAndChangesAreReported)
{
    const int oneLine = 4 * kGroup + 3 * kBetween;
    layOut(oneLine);
    QSignalSpy lines(layout, &FlowLayout::lineCountChanged);
    layout->setWrapWidth(2 * kGroup + kBetween);
    layOut(oneLine);
    EXPECT_EQ(layout->lineCount(), 2);
    EXPECT_EQ(layout->heightForWidth(oneLine), 2 * kLine);
    EXPECT_EQ(labels[2]->geometry().topLeft(), QPoint(0, kLine));
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lines.at(0).at(0).toInt(), 2);

    // A wider wrap width than the row's own: the row's width decides.
    layout->setWrapWidth(10 * oneLine);
    layOut(oneLine);
    EXPECT_EQ(layout->lineCount(), 1);
    layOut(oneLine);
    EXPECT_EQ(lines.count(), 2) << "a layout that changes nothing reports nothing";

    layout->setWrapWidth(0);
    layOut(2 * kGroup + kBetween);
    EXPECT_EQ(layout->lineCount(), 2);
}

TEST_F(Row, ItemsCanBeTakenBack)
{
    EXPECT_EQ(layout->count(), 4 * 2 + 3);
    EXPECT_EQ(layout->itemAt(0)->widget(), labels[0]);
    EXPECT_EQ(layout->itemAt(2)->widget(), separators[0]);
    EXPECT_EQ(layout->itemAt(layout->count()), nullptr);
    EXPECT_EQ(layout->takeAt(-1), nullptr);
    std::unique_ptr<QLayoutItem> taken(layout->takeAt(0));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), labels[0]);
    EXPECT_EQ(layout->count(), 4 * 2 + 2);
    EXPECT_EQ(layout->minimumSize().width(), kGroup);
}
