/*
 * Builds the form and sets window modality after setModal, whose application-wide modality it
 * replaces.
 */
#include "views/WaitDialog.h"

WaitDialog::WaitDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setModal(true);
    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

WaitDialog::~WaitDialog() = default;
