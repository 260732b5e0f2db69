/*
 * Builds the form's widgets into the frame and owns the form object.
 */
#include "widgets/DeveloperWindow.h"

#include "ui_DeveloperWindow.h"

DeveloperWindow::DeveloperWindow(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::DeveloperWindow)
{
    ui->setupUi(this);
}

DeveloperWindow::~DeveloperWindow()
{
    delete ui;
}
