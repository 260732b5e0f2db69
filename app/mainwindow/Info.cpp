/*
 * Fills the labels of the form once, when the box is made, with values from the build, the
 * operating system and Qt, then fixes the box's size to suit them.
 */
#include "mainwindow/Info.h"

#include "mainwindow/QLVMainWindow.h"

#include <QDate>
#include <QSysInfo>

#include <algorithm>

#ifndef QLV2_BUILD_ID
#define QLV2_BUILD_ID "unknown"
#endif

Info::Info(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(okButton, &QPushButton::clicked, this, &QDialog::reject);
    setWindowTitle("About");

    versionLabel->setText(QString("Version: %1").arg(QLVMainWindow::getVersion()));
    // __DATE__ is the day this source file was compiled, not the day the program was linked.
    buildLabel->setText(QString("Build Date: %1").arg(QStringLiteral(__DATE__)));
    l_build_id->setText(QString("Build ID: %1").arg(QStringLiteral(QLV2_BUILD_ID)));
    kversionLabel->setText(QSysInfo::kernelVersion());
    osnameLabel->setText(QSysInfo::prettyProductName());
    label_8->setText(QString("Qt ") + qVersion() + "\nAligrant Version: 1.2.2");
    label_2->setText(QString("Copyright (C) %1 Velmarinth. All rights reserved.")
                         .arg(QDate::currentDate().year()));
    // The box is fixed at its size unless its texts need more room (a
    // larger font, a long system name).
    const int fixedWidth = std::max(width(), minimumSizeHint().width());
    // The height is asked for the final width, since wrapped texts need more height in a narrower
    // box.
    setFixedSize(fixedWidth, std::max(height(), layout()->minimumHeightForWidth(fixedWidth)));
}

Info::~Info() = default;
