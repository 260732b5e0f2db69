/*
 * Plots one, three or four series of values over sensor positions and offers the same numbers as a
 * table. The constructors differ only in the list of series they hand to one shared setup, which
 * builds the form, the graphs and the hidden table in a single pass. A click on a curve leads to a
 * text with the position and the values there, which can also be read back by the caller. The
 * order of the series and the names of the graphs link the setup with the click handling, so they
 * must change together.
 */
#include "tools/diagnostics/TestPlot.h"

#include "ui_TestPlot.h"

#include <QHeaderView>
#include <QTableWidget>

#include <qcustomplot.h>

#include <algorithm>

TestPlot::TestPlot(const QVector<double>& positions, const QVector<double>& gray, QWidget* parent)
    : QDialog(parent)
{
    setUpPlot(positions, {gray});
}

TestPlot::TestPlot(const QVector<double>& positions, const QVector<double>& red, const QVector<double>& green,
                   const QVector<double>& blue, QWidget* parent)
    : QDialog(parent)
{
    setUpPlot(positions, {red, green, blue});
}

TestPlot::TestPlot(const QVector<double>& positions, const QVector<double>& red, const QVector<double>& green,
                   const QVector<double>& blue, const QVector<double>& alpha, QWidget* parent)
    : QDialog(parent)
{
    setUpPlot(positions, {red, green, blue, alpha});
}

TestPlot::~TestPlot()
{
    // Frees only the structure of pointers; the widgets themselves are children of the dialog, and
    // its base class deletes them.
    delete ui;
}

void TestPlot::setUpPlot(const QVector<double>& positions, const QVector<QVector<double>>& values)
{
    ui = new Ui_TestPlot;
    ui->setupUi(this);
    // Stays 0 when there are no positions, so a position in the read-out is then just the index.
    m_firstSensorPosition = 0;
    QCustomPlot* plot = ui->customPlot;

    struct Style {
        const char* name;
        Qt::GlobalColor colour;
        const char* column;
    };
    const Style grey{"gray", Qt::black, "Gray value"};
    const Style colours[4] = {{"red", Qt::red, "Red"},
                              {"green", Qt::green, "Green"},
                              {"blue", Qt::blue, "Blue"},
                              {"alpha", Qt::gray, "Alpha"}};
    QVector<Style> styles;
    // A single series is gray; otherwise series i takes entry i, so the constructors must pass
    // red, green, blue and alpha in this order and no more than four series. The names set here
    // are the ones graphClicked compares.
    if (values.size() == 1)
        styles << grey;
    else
        for (int i = 0; i < values.size(); ++i)
            styles << colours[i];

    for (const Style& s : styles) {
        QCPGraph* g = plot->addGraph();
        g->setPen(QPen(s.colour));
        g->setName(QString::fromLatin1(s.name));
    }
    plot->xAxis2->setVisible(true);
    plot->xAxis2->setTickLabels(false);
    plot->yAxis2->setVisible(true);
    plot->yAxis2->setTickLabels(false);
    // Connected before the ranges are set below, so the top and right axes follow from the start
    // as well as on dragging and zooming. The string form picks the one-argument version of the
    // overloaded signal.
    connect(plot->xAxis, SIGNAL(rangeChanged(QCPRange)), plot->xAxis2, SLOT(setRange(QCPRange)));
    connect(plot->yAxis, SIGNAL(rangeChanged(QCPRange)), plot->yAxis2, SLOT(setRange(QCPRange)));
    connect(plot, &QCustomPlot::plottableClick, this,
            [this](QCPAbstractPlottable* p, int index, QMouseEvent*) { graphClicked(p, index); });

    for (int i = 0; i < values.size(); ++i)
        plot->graph(i)->setData(positions, values[i]);
    plot->xAxis->setLabel(QStringLiteral("pixel position in sensor direction"));
    plot->yAxis->setLabel(QStringLiteral("average color value"));

    if (!positions.isEmpty()) {
        m_firstSensorPosition = static_cast<int>(positions.first());
        // One unit of margin on both sides: positions 0 to 1023 give a range from -1 to 1024.
        plot->xAxis->setRange(static_cast<int>(positions.first()) - 1, static_cast<int>(positions.last()) + 1);
    }
    plot->yAxis->setRange(0, 256);
    // Graphs without data are passed over, so the ranges set above remain when there is nothing to
    // show.
    for (int i = 0; i < plot->graphCount(); ++i) {
        if (!plot->graph(i)->data()->isEmpty())
            plot->graph(i)->rescaleAxes(false);
    }
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    plot->replot(QCustomPlot::rpRefreshHint);

    // Created without a parent, so it opens as a window of its own and the smart pointer is what
    // deletes it. It has two fixed columns plus one per series: five for red, green and blue.
    m_table = std::make_unique<QTableWidget>(positions.size(), 2 + values.size());
    QStringList headers{QStringLiteral("Index"), QStringLiteral("Sensor Position")};
    for (const Style& s : styles)
        headers << QString::fromLatin1(s.column);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(false);
    m_table->setStyleSheet(QStringLiteral("QTableView {selection-background-color: blue;}"));
    const int width = values.size() == 1 ? 300 : values.size() == 3 ? 500 : 600;
    m_table->setGeometry(600, 400, width, 600);
    for (int row = 0; row < positions.size(); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(QString::number(row)));
        m_table->setItem(row, 1, new QTableWidgetItem(QString::number(positions[row], 'g', 6)));
        for (int c = 0; c < values.size(); ++c) {
            // A series shorter than the positions gets empty cells at its end instead of a read
            // past its last value.
            const QString text = row < values[c].size() ? QString::number(values[c][row], 'g', 6) : QString();
            m_table->setItem(row, 2 + c, new QTableWidgetItem(text));
        }
    }
}

void TestPlot::graphClicked(QCPAbstractPlottable* plottable, int dataIndex)
{
    QCustomPlot* plot = ui->customPlot;
    // Reads a graph by its place in the setup order and gives an empty text if that graph is
    // absent or has no data. The index comes from the clicked graph and another one may be
    // shorter, so it is clamped: index 12 in a graph of 10 points reads point 9.
    auto valueAt = [plot](int graph, int index) {
        if (graph >= plot->graphCount())
            return QString();
        const QSharedPointer<QCPGraphDataContainer> data = plot->graph(graph)->data();
        if (data->isEmpty())
            return QString();
        const int i = std::max(0, std::min(index, data->size() - 1));
        return QString::number(data->at(i)->value, 'g', 6);
    };
    // Adds the first position to the index, which fits positions that rise in steps of one: with a
    // first position of 100, index 5 is shown as 105.
    QString text = QStringLiteral("At sensor pixel [%2]: ").arg(dataIndex + m_firstSensorPosition);
    const QString name = plottable != nullptr ? plottable->name() : QString();
    // A click on any of these three curves shows all three values at that index, not just the
    // clicked one.
    if (name == QLatin1String("red") || name == QLatin1String("green") || name == QLatin1String("blue")) {
        text += QStringLiteral("Red = %1. ").arg(valueAt(0, dataIndex));
        text += QStringLiteral("Green = %1. ").arg(valueAt(1, dataIndex));
        text += QStringLiteral("Blue = %1. ").arg(valueAt(2, dataIndex));
    } else if (name == QLatin1String("gray")) {
        text += QStringLiteral("Gray = %1. ").arg(valueAt(0, dataIndex));
    }
    ui->labelPlotValY->setText(text);
}

// No connect call here names this method: it follows Qt's on_object_signal naming pattern, by
// which setupUi links slots to widgets, so renaming it or the button would break the link.
void TestPlot::on_pushButtonTableView_clicked()
{
    m_table->show();
}

// Gives the text of the last click, or the form's initial text if no curve has been clicked yet.
QString TestPlot::readOut() const
{
    return ui->labelPlotValY->text();
}
