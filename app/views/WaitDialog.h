// The small busy indicator shown while a long operation runs: a frameless,
// window-modal dialog with one line of text above an endless progress bar.
// Callers put their own text into `message`, show the dialog, and close and
// delete it when the operation has ended.
#pragma once

#include "ui_WaitDialog.h"

#include <QDialog>

class WaitDialog : public QDialog, public Ui::WaitDialog {
    Q_OBJECT

public:
    explicit WaitDialog(QWidget* parent = nullptr);
    ~WaitDialog() override;
};
