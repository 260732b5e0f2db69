/*
 * Gives callers the prompt and the entry of the form; the text is handed over as typed, and its
 * digits are not checked here.
 */
#include "mainwindow/PasswordDialog.h"

PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
}

PasswordDialog::~PasswordDialog() = default;

QString PasswordDialog::getPW() const
{
    return maintenancePW_lineEdit->text();
}

void PasswordDialog::resetInput()
{
    maintenancePW_lineEdit->clear();
}

void PasswordDialog::setLabelText(const QString& text)
{
    maintenancePW_label->setText(text);
}

void PasswordDialog::on_buttonBox_accepted() {}
