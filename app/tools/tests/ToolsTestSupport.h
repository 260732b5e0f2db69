// Test support of the tool dialogs: the Qt application of the test
// process, a simulated camera opened through the SDK in a working folder of
// its own, and a driver that answers modal dialogs.
#pragma once

#include "kyr.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <ostream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Readable values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{' << l.join(QStringLiteral(" | ")).toStdString() << '}';
}

namespace toolstest {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray pattern(int n, uint32_t seed = 1);
// Processes events until the condition holds; false after the time-out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

// Every case runs in a fresh working folder; a simulated camera is opened on
// request. Producer hooks reach the loaded simulator through dlsym.
class SimDevice : public ::testing::Test {
protected:
    // Extra JSON members of the device record, and the transport layer id;
    // set them before open().
    std::string deviceJson;
    std::string tlId;

    void SetUp() override;
    void TearDown() override;
    // Initialises the SDK and discovers the simulated camera (deviceInfo).
    void discover();
    // discover(), then opens the camera through the SDK (device).
    void open();

    QString workDir() const { return m_work.path(); }
    QString workFile(const QString& name) const { return m_work.path() + "/" + name; }

    int setSwitch(const char* name, int64_t value);
    void setFault(const char* function, int32_t code);
    void setDelay(const char* function, uint32_t ms);
    uint32_t reg(uint64_t address);
    void setReg(uint64_t address, uint32_t value);
    QByteArray deviceFile(const char* name);
    void setDeviceFile(const char* name, const QByteArray& bytes);
    QStringList writeLog();
    std::string feature(const char* name);
    QStringList logs();

    KYR::kyrHandle device = 0;
    KYR::kyrDeviceInfo deviceInfo{};

private:
    void* symbol(const char* name);
    QTemporaryDir m_work;
    QString m_oldCwd;
    void* m_producer = nullptr;
};

// Answers the modal dialogs that the code under test opens, in order: each
// answer is run on the next modal widget that appears. Unanswered modals are
// rejected after the queue has run empty, so no test can hang on one.
class ModalDriver : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;
    ModalDriver();
    ~ModalDriver() override;
    void answer(Answer a) { m_answers.push_back(std::move(a)); }
    // The titles and texts of the modals seen so far ("title|text").
    const QStringList& seen() const { return m_seen; }
    int pending() const { return static_cast<int>(m_answers.size()); }

    // Common answers.
    static Answer clickButton(int standardButton); // QMessageBox::StandardButton
    static Answer chooseFile(const QString& path);  // QFileDialog
    static Answer cancel();

private:
    void poll();
    QTimer m_timer;
    std::deque<Answer> m_answers;
    QStringList m_seen;
    QPointer<QWidget> m_last;
};

} // namespace toolstest
