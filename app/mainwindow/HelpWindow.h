// The help window (a fixed text) and the system-information dialog, which
// the program declares but does not show.
#pragma once

#include <QDialog>
#include <QFrame>

#include <memory>

class QTextEdit;

class help : public QFrame {
    Q_OBJECT

public:
    explicit help(QWidget* parent = nullptr);
    ~help() override;

    QTextEdit* textEdit() const { return m_helpTextEdit; }

private:
    QTextEdit* m_helpTextEdit = nullptr;
};

class SystemInformation : public QDialog {
    Q_OBJECT

public:
    explicit SystemInformation(QWidget* parent = nullptr);
    ~SystemInformation() override;

signals:
    void savetoFile();
};
