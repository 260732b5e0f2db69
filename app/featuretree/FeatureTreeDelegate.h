// The value editors of the feature tree: an editor per feature type and
// representation, filled with the feature's range, step, unit and valid
// values, and the conversion of the edited value into what the model writes.
#pragma once

#include "device/FeatureManagerQt.h"

#include <QStyledItemDelegate>

class QAbstractItemModel;

class FeatureTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit FeatureTreeDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // A MAC address text ("A1-B2-C3-D4-E5-F6", one or two hex digits per
    // group, an empty group counting as 00) as a number, the first group the
    // most significant byte; 0, and `ok` false, unless it has exactly six
    // readable groups.
    static quint64 convertMacAddresToNumericVal(const QString& text, bool* ok = nullptr);
    // The slider box's value on the step grid that starts at the minimum.
    static qint64 snapToIncrement(qint64 value, qint64 minimum, qint64 maximum, qint64 increment);
    // The step of a float editor for the feature: its increment when that is
    // positive and finite, else one that suits its range and unit.
    static double floatSingleStep(const KYR::kyrFeatureParameter& parameter);

    bool closesAfterCommit() const { return m_closeAfterCommit; }

signals:
    void setDataFailed();

public slots:
    void setEditorToClose(bool close);
    void commitOnly();
    void commitAndCloseEditor();
    void onButtonClicked();
    void onDoubleSpinValueChanged(double value);

private:
    kyrFeatureData _getModelUserData(const QModelIndex& index) const;
    QWidget* _IPV4LineEditCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _hexLineEditCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _macLineEditCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _sliderBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _spinBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _doubleSliderBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _doubleSpinBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _lineEditCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _comboBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* _pushButtonCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const;
    QWidget* senderEditor() const;

    // Cleared when the model refuses a value, so that the editor stays open.
    mutable bool m_closeAfterCommit = true;
};
