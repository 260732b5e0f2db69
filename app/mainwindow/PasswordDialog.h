// The dialog that asks for the device's maintenance password (hexadecimal
// digits). The program keeps no password: the entry is written to the device,
// which decides.
#pragma once

#include "ui_PasswordDialog.h"

#include <QDialog>

class PasswordDialog : public QDialog, public Ui::PasswordDialog {
    Q_OBJECT

public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    QString getPW() const;
    void resetInput();
    void setLabelText(const QString& text);

public slots:
    void on_buttonBox_accepted();
};
