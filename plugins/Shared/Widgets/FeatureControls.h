// The controls that bind input widgets of a plug-in tab to camera features.
//
// Each control connects one signal of its widget to a write slot: the user's
// value goes to the camera through FeatureManager::SetValue (numbers snapped
// to the increment grid and clamped to the range), and when the camera keeps
// another value the device's value is shown again. onInit puts range, step
// and value into the widget (signals blocked), onUpdate writability and
// value. Failures are logged through PluginLog at error level; no control
// throws to its owner.
#pragma once

#include "FeatureView.h"

#include <QMap>
#include <QMetaObject>
#include <QSpinBox>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

// A spin box whose arrows double and halve the value.
class customSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit customSpinBox(QWidget* parent = nullptr);

    // 1 doubles, -1 halves (integer division); other step counts do nothing.
    void stepBy(int steps) override;
};

// An integer feature in a QSpinBox.
class SpinBox : public FeatureView {
public:
    SpinBox(QSpinBox* spinBox, FeatureManager& featureManager, const QString& feature,
            std::vector<QWidget*> companionWidgets, bool disabled, bool hideWhenNotAvailable);
    ~SpinBox();

protected:
    void onInit() override;
    void onUpdate() override;

private:
    void onValueChanged(int value);

    QSpinBox* m_spinBox;
    QMetaObject::Connection m_connection;
};

// An integer feature edited by doubling and halving. The given spin box is
// the bound widget (visibility, enabling, tooltip, info icon); the value is
// carried by a customSpinBox laid over it, which getSpinBox() hands out.
class LogSpinBox : public FeatureView {
public:
    LogSpinBox(QSpinBox* spinBox, FeatureManager& featureManager, const QString& feature,
               std::vector<QWidget*> companionWidgets, bool disabled, bool hideWhenNotAvailable);
    ~LogSpinBox();

    customSpinBox* getSpinBox() const { return m_spinBox; }

protected:
    void onInit() override;
    void onUpdate() override;

private:
    void onValueChanged(int value);

    customSpinBox* m_spinBox;
    QMetaObject::Connection m_connection;
};

// A float feature in a QDoubleSpinBox, shown multiplied by 10^power. Only
// edits made while the box has keyboard focus are written.
class DoubleSpinBox : public FeatureView {
public:
    DoubleSpinBox(QDoubleSpinBox* spinBox, FeatureManager& featureManager, const QString& feature,
                  std::vector<QWidget*> companionWidgets, bool disabled, double defaultStep, int power);
    ~DoubleSpinBox();

protected:
    void onInit() override;
    void onUpdate() override;

private:
    void onValueChanged(double value);
    double factor() const;

    QDoubleSpinBox* m_spinBox;
    double m_defaultStep;
    int m_power;
    QMetaObject::Connection m_connection;
};

// Any feature shown as text; every change of the text is written.
class LineEdit : public FeatureView {
public:
    LineEdit(QLineEdit* lineEdit, FeatureManager& featureManager, const QString& feature,
             std::function<QString()> valueGetter, std::vector<QWidget*> companionWidgets, bool disabled);
    LineEdit(QLineEdit* lineEdit, FeatureManager& featureManager, const QString& feature,
             std::vector<QWidget*> companionWidgets, bool disabled);
    ~LineEdit();

    // The feature's value as text by its type; empty (and logged) on failure.
    QString defaultValueGetter() const;
    // Shows the getter's text with the line edit's signals blocked.
    void setCurrentValue();

protected:
    void onInit() override;
    void onUpdate() override;

private:
    void onTextChanged(const QString& text);

    QLineEdit* m_lineEdit;
    std::function<QString()> m_valueGetter;
    QMetaObject::Connection m_connection;
};

// An enumeration in a QComboBox: display names shown, entry names written,
// listed in entry-name order.
class ComboBox : public FeatureView {
public:
    ComboBox(QComboBox* comboBox, FeatureManager& featureManager, const QString& feature,
             std::vector<QWidget*> companionWidgets, bool disabled);
    ~ComboBox();

    // The entries the list was last filled from: entry name to display name.
    const QMap<QString, QString>& entries() const { return m_entries; }

protected:
    void onInit() override;
    void onUpdate() override;

private:
    void onCurrentTextChanged(const QString& text);

    QMap<QString, QString> m_entries;
    QComboBox* m_comboBox;
    QMetaObject::Connection m_connection;
};

// A boolean feature in a QCheckBox.
class CheckBox : public FeatureView {
public:
    CheckBox(QCheckBox* checkBox, FeatureManager& featureManager, const QString& feature,
             std::vector<QWidget*> companionWidgets, bool disabled, const QString& text, bool hideWhenNotAvailable);
    ~CheckBox();

protected:
    void onInit() override;
    void onUpdate() override;

private:
    void onStateChanged(int state);
    void showDeviceState();

    QCheckBox* m_checkBox;
    QMetaObject::Connection m_connection;
};
