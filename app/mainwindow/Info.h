// The "About" box: program version, build, operating system and libraries.
#pragma once

#include "ui_Info.h"

#include <QDialog>

class Info : public QDialog, public Ui::Info {
    Q_OBJECT

public:
    explicit Info(QWidget* parent = nullptr);
    ~Info() override;
};
