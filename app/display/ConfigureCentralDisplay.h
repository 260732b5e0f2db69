// The dialog that asks for a new view: which data stream, which view type
// and, for the single-channel view, which channel. It only collects the
// choices; the caller runs it modally and reads them after "Create".
#pragma once

#include "ui_configureCentralDisplay.h"

#include <QDialog>
#include <QStringList>

class ConfigureCentralDisplay : public QDialog, public Ui::configureCentralDisplayWin {
    Q_OBJECT

public:
    ConfigureCentralDisplay(QStringList sources, QStringList channels, QWidget* parent);
    ~ConfigureCentralDisplay() override;

    // The current texts; empty when a box holds no items. The channel is
    // given also while its box is disabled.
    QString getDataStreamname() const { return cb_source->currentText(); }
    QString getViewType() const { return cb_viewType->currentText(); }
    QString getSelectedChannel() const { return cb_selChannel->currentText(); }

public slots:
    void onViewTypeChanged(QString viewTypeStr);
};
