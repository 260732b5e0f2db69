// The register editor ("Register Edit"): reads and writes 32-bit registers
// of one camera, directly by address or row by row from a table of named
// registers through the camera's indirect register access. The table is kept
// in RegisterList.ini of the working folder.
//
// Use: construct, set cameraHandle, show(). Closing saves the table when
// "Save Register Config" is ticked.
#pragma once

#include "kyrTypes.h"

#include "ui_RegisterGigE.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QTableWidget;

class RegisterGigE : public QDialog, public Ui::RegisterGigE {
    Q_OBJECT

public:
    explicit RegisterGigE(QWidget* parent = nullptr);
    ~RegisterGigE() override;

    // Device of every access; 0 when there is no current device.
    KYR::kyrHandle cameraHandle = 0;

    bool readRegValFromRow(int row);
    bool writeRegValIntoRow(int row);
    void loadRegisterListFromFile();
    void saveRegisterListIntoFile();

    QTableWidget* registerTable() const { return m_table; }

    // A result as the editor shows it: "0x" and 8 hexadecimal digits of its
    // low 16 bits, or of the whole code when those are zero, so that a
    // failure never reads as 0x00000000.
    static QString statusText(KYR::kyrErr code);

signals:
    void setError(unsigned char device, unsigned short status, unsigned short extra, QString function);

public slots:
    void reject() override;

private slots:
    void read_register();
    void write_register();
    void clear_log_history();
    void on_pushButton_readValueOfCurrentReg_clicked();
    void on_pushButtonReadRegAll_2_clicked();
    void on_pushButton_addNewRow_clicked();
    void on_pushButton_writeValueToCurrentReg_clicked();
    void on_pushButtonWriteRegAll_2_clicked();
    void on_pushButton_deleteCurrentRow_clicked();

private:
    void setRow(int row, const QString& name, const QString& address, const QString& target);
    void setReadCell(int row, uint32_t value);
    void fitErrorField();
    void showError(const QString& text);
    void addHistory(const char* verb, uint32_t value, uint32_t address);

    uint32_t m_currentAddress = 0xA000;
    uint32_t m_currentValue = 0;
    QString m_registerListPath;
    QTableWidget* m_table = nullptr;
    // The list file could not be read as it stood: it is set aside before
    // the table is saved over it.
    bool m_listFileUnreadable = false;
};
