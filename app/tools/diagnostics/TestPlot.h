// Diagnostic dialog that plots one to four sensor-line profiles (grey, or
// red, green, blue and alpha) against the sensor position, shows the values
// under a clicked point and lists the data in a table window. Nothing in the
// program opens it: a caller constructs it with the data and shows it.
#pragma once

#include <QDialog>
#include <QVector>

#include <memory>

class QCPAbstractPlottable;
class QTableWidget;
class Ui_TestPlot;

class TestPlot : public QDialog {
    Q_OBJECT

public:
    TestPlot(const QVector<double>& positions, const QVector<double>& gray, QWidget* parent = nullptr);
    TestPlot(const QVector<double>& positions, const QVector<double>& red, const QVector<double>& green,
             const QVector<double>& blue, QWidget* parent = nullptr);
    TestPlot(const QVector<double>& positions, const QVector<double>& red, const QVector<double>& green,
             const QVector<double>& blue, const QVector<double>& alpha, QWidget* parent = nullptr);
    ~TestPlot() override;

    // The read-out text and the table window, for observers.
    QString readOut() const;
    QTableWidget* tableWindow() const { return m_table.get(); }

private slots:
    void graphClicked(QCPAbstractPlottable* plottable, int dataIndex);
    void on_pushButtonTableView_clicked();

private:
    void setUpPlot(const QVector<double>& positions, const QVector<QVector<double>>& values);

    Ui_TestPlot* ui = nullptr;
    int m_firstSensorPosition = 0;
    // A window of its own, closed with the dialog.
    std::unique_ptr<QTableWidget> m_table;
};
