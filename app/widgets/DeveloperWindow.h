#pragma once

#include <QFrame>

namespace Ui {
class DeveloperWindow;
}

// An empty framed window of its own form.
class DeveloperWindow : public QFrame
{
    Q_OBJECT

public:
    explicit DeveloperWindow(QWidget* parent = nullptr);
    ~DeveloperWindow() override;

private:
    Ui::DeveloperWindow* ui = nullptr;
};
