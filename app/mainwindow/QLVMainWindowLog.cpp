// The message log of the main window and its error reports.
#include "mainwindow/QLVMainWindow.h"

#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSysInfo>
#include <QTextCursor>
#include <QTextStream>
#include <QTime>

namespace {

// The major number of a firmware version text: the decimal number before the
// first "."; 0 for anything else.
int firmwareMajor(const QString& version)
{
    // Text whose first part is not a plain number makes toInt fail. "3.1.0" gives 3, while "v3.1"
    // and empty text give 0, which setError treats as firmware older than 3.
    bool ok = false;
    const int major = version.section('.', 0, 0).toInt(&ok);
    return ok ? major : 0;
}

QString hex8(qulonglong value)
{
    // The width of 8 is a minimum: 255 becomes 0x000000ff, and a value that needs more than eight
    // digits keeps them all.
    return QString("0x%1").arg(value, 8, 16, QChar('0'));
}

} // namespace

// Appends the header without clearing anything, so FlushLog has to empty the widget before it
// calls this.
void QLVMainWindow::initLog()
{
    messageLogEdit->append("------------------------------ Velmarinth Tarmivo (TMV) " + m_version +
                           " Log File ------------------------------");
    messageLogEdit->append("[INFO] - Date: " + QDate::currentDate().toString("dd:MM:yyyy"));
    messageLogEdit->append("[INFO] - Time: " + QTime::currentTime().toString("hh:mm:ss"));
    messageLogEdit->append("[INFO] - OS Name: " + QSysInfo::prettyProductName());
}

void QLVMainWindow::WriteLog(QString text)
{
    // Nothing is appended here. The text reaches the log widget only through a slot connected to
    // this signal, while psWriteLog does the actual append and adds the time.
    emit sWriteLog(text, true);
}

void QLVMainWindow::psWriteLog(QString text, bool /*printToConsole*/)
{
    messageLogEdit->append(QTime::currentTime().toString(Qt::TextDate) + ": " + text);
    // Moving the cursor to the end scrolls the newest line into view, even if the user had
    // scrolled up.
    messageLogEdit->moveCursor(QTextCursor::End);
}

void QLVMainWindow::writeMessageLog(const QString& text)
{
    WriteLog(text);
}

void QLVMainWindow::FlushLog()
{
    messageLogEdit->clear();
    initLog();
}

void QLVMainWindow::SaveLog()
{
    QString fileName =
        QFileDialog::getSaveFileName(this, tr("Save Image File"), tr("Tarmivo.log"), tr("Log Files (*.log)"));
    // A cancelled dialog returns an empty name, and then no file is touched.
    if (fileName.isEmpty()) {
        return;
    }
    // The test ignores letter case, so "run.LOG" stays as it is, while "run.txt" becomes
    // "run.txt.log".
    if (!fileName.contains(".log", Qt::CaseInsensitive)) {
        fileName += ".log";
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        QMessageBox::warning(this, m_applicationTitle,
                             tr("Cannot write file %1:\n%2.").arg(fileName, file.errorString()), QMessageBox::Ok);
        return;
    }
    // Override cursors are stacked, so each set needs one restore. The failing open returns before
    // this point and so has nothing to restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QTextStream stream(&file);
    stream << messageLogEdit->toPlainText();
    // The stream buffers its text and outlives the close below, so the buffer has to be written
    // out while the file is still open.
    stream.flush();
    file.close();
    QApplication::restoreOverrideCursor();
}

void QLVMainWindow::setError(KYR::kyrErr error, const QString& text)
{
    // The whole report is made inside the loop, so each non-null device adds its own ERROR line
    // with the same error and text.
    for (const auto& entry : m_deviceManager.getDevicesMap()) {
        QLV::IDevice* device = entry.second.get();
        if (device == nullptr) {
            continue;
        }
        const KYR::kyrHandle handle = device->nativeHandle();
        char firmware[255] = {};
        size_t length = sizeof(firmware);
        // The version is parsed only if it could be read. Firmware "2.9.1" gives 2 and skips
        // straight to the ERROR line, while "3.0" also has its DeviceErrorMessage logged first.
        if (KYR::kyrGetFeatureString(handle, "DeviceFirmwareVersion", firmware, &length,
                                     KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS &&
            firmwareMajor(QString::fromUtf8(firmware)) >= 3) {
            KYR::kyrFeatureParameter parameter{};
            const KYR::kyrErr result =
                KYR::kyrGetFeatureEnum(handle, "DeviceErrorMessage", &parameter, KYR::KYR_REMOTE_DEVICE_MODULE);
            // Taken once, so the four lines of one report carry the same time.
            const QString time = QTime::currentTime().toString(Qt::TextDate);
            if (result == KYR::KYR_SUCCESS) {
                messageLogEdit->append(time + "[DeviceErrorMessage] Enum entry: " +
                                       QString::fromUtf8(parameter.displayName));
                messageLogEdit->append(time + "[DeviceErrorMessage] Tooltip: " + QString::fromUtf8(parameter.tooltip));
                messageLogEdit->append(time + "[DeviceErrorMessage] Description: " +
                                       QString::fromUtf8(parameter.displayName));
                messageLogEdit->append(time + "[DeviceErrorMessage] Error code: " +
                                       hex8(static_cast<qulonglong>(parameter.valueInt)));
            } else {
                // A failed query still writes the same four labels, with the error code in the
                // first and nothing after the others. The cast to 32 bits keeps a negative code at
                // eight digits: -1 is shown as 0xffffffff.
                messageLogEdit->append(time + "[DeviceErrorMessage] Enum entry: " +
                                       "Cannot get enum entry name of DeviceErrorMessage. Err: " +
                                       hex8(static_cast<quint32>(result)));
                messageLogEdit->append(time + "[DeviceErrorMessage] Tooltip: ");
                messageLogEdit->append(time + "[DeviceErrorMessage] Description: ");
                messageLogEdit->append(time + "[DeviceErrorMessage] Error code: ");
            }
            messageLogEdit->moveCursor(QTextCursor::End);
        }
        // This describes the error the caller passed in, not the outcome of the DeviceErrorMessage
        // query above.
        char name[500] = {};
        KYR::kyrGetErrorDescription(error, name, sizeof(name));
        WriteLog(QString("ERROR: %1 [%2]").arg(text, QString::fromUtf8(name)));
    }
}
