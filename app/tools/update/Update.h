// The firmware and file update dialog ("Update/Download"): sends a file, or
// every file of a firmware package list, into a category of the camera's
// file store, reads a device file into a file on the computer, and shows the
// reports of its transfer thread. It remembers three paths in pathLog.ini of
// the working folder.
//
// Use: construct, setCameraNr(), setLocalDeviceNr(),
// setUpdateDownloadComboBoxes(), exec(). The dialog keeps its transfer thread
// until it is destroyed; it closes only after the thread has ended.
#pragma once

#include "kyrTypes.h"
#include "tools/update/UpdateFiles.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MemoryMapThread;
class Ui_Update;

class Update : public QDialog {
    Q_OBJECT

public:
    explicit Update(QWidget* parent = nullptr);
    ~Update() override;

    void setCameraNr(KYR::kyrHandle handle);
    void setLocalDeviceNr(KYR::kyrHandle handle);
    void setUpdateDownloadComboBoxes();

    // Index of the update category that suits the file (0 when none does).
    int getRecommandedUpdateTypeIndexInCombobox(QString path);
    // The dialog's own guess of the file's type from its content and path.
    QString getRecommendedUpdateType(QString path);

    // The transfer thread, for observers.
    MemoryMapThread* memoryMapThread() const { return m_thread.get(); }
    // True while a package list is being sent.
    bool isPackageRunActive() const { return m_packageRunActive; }

signals:
    void killMemoryMapThread();

public slots:
    void performInfoBoxUpdate(QString content);
    void memoryMapThreadIsDead();
    void setGuiMemoryMapAvailable();

private slots:
    void reject() override;
    void on_startUpdatePushButton_clicked();
    void appendInfoBoxText(QString text);
    void on_selectUpdateFilePushButton_clicked();
    void setProgressBarInUpdate(int s_count);
    void displayExtraMsgBox(QString text);
    void on_startDownloadPushButton_clicked();
    void setGuiInteraction(bool value);
    void on_stopUpdatePushButton_clicked();

private:
    void getCustomPaths();
    void setDownloadUpdateUI(bool enable);
    void runPackageList();
    // Waits, processing events, while the thread works on an update; false
    // when the thread has ended meanwhile.
    bool waitWhileUpdating();
    std::string& entryNameFor(const QString& category);
    void writePathLogIfChanged();

    QString pathLogFile;
    std::map<std::string, std::string> fileSelectorEntries;
    std::unique_ptr<MemoryMapThread> m_thread;
    const QString m_confirmationText;
    KYR::kyrHandle m_cameraHandle = 0;
    KYR::kyrHandle m_localDeviceHandle = 0;
    uint8_t closeRequests = 0;
    Ui_Update* ui = nullptr;
    bool m_packageRunActive = false;
};

// The remembered paths: as read when the dialog was last made, and as the
// dialog has changed them since.
extern std::unique_ptr<QLV::UpdateFiles::PathCollection> pathCollectionCurrent;
extern std::unique_ptr<QLV::UpdateFiles::PathCollection> pathCollectionInitial;
