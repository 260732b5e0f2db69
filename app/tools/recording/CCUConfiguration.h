// Configuration panel of one device on the recording transport layer, with
// three pages: "Recording" (the holder puts the recording panel there),
// "DSNU/PRNU Coefficients" (eight coefficient file paths handed to the
// producer, then uploaded) and "Color Correction Matrix" (nine spin boxes
// bound to the producer's matrix). Every feature lives on the producer's own
// device module (module level 4).
#pragma once

#include "kyrTypes.h"

#include "ui_SelvaneConfig.h"

#include <QPointer>
#include <QWidget>

class CameraQt;
class QDoubleSpinBox;

class CCUConfiguration : public QWidget, public Ui::SelvaneConfig {
    Q_OBJECT

public:
    CCUConfiguration(CameraQt* device, QWidget* parent = nullptr);
    ~CCUConfiguration() override;

public slots:
    void onAcquisitionStateChange(bool acquiring);
    void on_redDSNUCoeffFileBtn_clicked();
    void on_redPRNUCoeffFileBtn_clicked();
    void on_green1DSNUCoeffFileBtn_clicked();
    void on_green1PRNUCoeffFileBtn_clicked();
    void on_green2DSNUCoeffFileBtn_clicked();
    void on_green2PRNUCoeffFileBtn_clicked();
    void on_blueDSNUCoeffFileBtn_clicked();
    void on_bluePRNUCoeffFileBtn_clicked();
    void on_setDSNUPRNUBtn_clicked();
    void onCoeffFileTextChanged(const QString& text);

private:
    bool allFilesSet();
    bool setAllFiles();
    void readCCM();
    void readAndSetCCM(const char* feature, QDoubleSpinBox* box);
    void setCCM(const char* feature, QDoubleSpinBox* box);
    void connectCCM();
    void browse(QLineEdit* edit, const QString& title);
    KYR::kyrHandle handle() const;

    QPointer<CameraQt> device;
};
