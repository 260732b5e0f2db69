/*
 * Runs the SDK against a simulated camera and drives the dialogs under test without a user. For
 * each test SimDevice enters a temporary folder; discover() writes the simulator's JSON
 * configuration there, names it in an environment variable, starts the SDK and takes a handle to
 * the producer library that discovery has loaded. The register, file, fault and delay helpers look
 * up their hooks in that library by name, so they need discover() or open() first. ModalDriver
 * polls by timer for modal widgets and hands each new one to the next queued answer.
 */
#include "tools/tests/ToolsTestSupport.h"

#include "KYRSim.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace toolstest {

namespace {

// Held by the sink, SetUp() and logs(), so a line logged on another thread cannot collide with a
// reader or with the clearing between tests.
std::mutex g_logMutex;
QStringList g_logs;

void logSink(KYR::kyrLogLevel, const char* text, KYR::kyrLogUserData*)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logs << QString::fromUtf8(text != nullptr ? text : "");
}

} // namespace

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// A failed ASSERT_TRUE returns from this function alone; the calling test goes on with the failure
// recorded.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// An xorshift generator: the same arguments give the same bytes, and a shorter pattern is the
// beginning of a longer one with the same seed.
QByteArray pattern(int n, uint32_t seed)
{
    QByteArray v(n, '\0');
    uint32_t x = 0x12345678u ^ (seed * 0x9E3779B9u);
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = static_cast<char>(x >> 8);
    }
    return v;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

void SimDevice::SetUp()
{
    ASSERT_TRUE(m_work.isValid());
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_work.path());
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logs.clear();
}

void SimDevice::TearDown()
{
    KYR::kyrClose();
    QDir::setCurrent(m_oldCwd);
}

void SimDevice::discover()
{
    std::ostringstream cfg;
    // The extra members follow the serial number inside the device record, so deviceJson must be
    // bare members without braces, such as "files": ["UserSet1"]; the comma is added here.
    cfg << "{\"interfaces\": [{\"id\": \"IF0\", \"devices\": [{\"id\": \"DEV0\", \"serial\": \"VS21000001\""
        << (deviceJson.empty() ? "" : ", ") << deviceJson << "}]}]";
    if (!tlId.empty())
        cfg << ", \"tl\": {\"id\": \"" << tlId << "\"}";
    cfg << "}";
    const std::string cfgPath = (m_work.path() + "/sim.json").toStdString();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // SDK starts.
    std::ofstream(cfgPath) << cfg.str();
    setenv("KYRSIM_CONFIG", cfgPath.c_str(), 1);

    ASSERT_EQ(KYR::kyrInit(KYR::KYR_LOG_DEBUG, logSink, nullptr), KYR::KYR_SUCCESS);
    static KYR::kyrDiscoveryInfo info; // large record
    // The static record keeps its contents between calls and is cleared for each discovery.
    std::memset(&info, 0, sizeof(info));
    ASSERT_EQ(KYR::kyrDiscoverDevices(&info, 2000, nullptr, nullptr, false), KYR::KYR_SUCCESS);
    ASSERT_GE(info.deviceCount, 1u);
    deviceInfo = info.devices[0];
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the hooks act
    // on the same copy that the SDK uses.
    m_producer = dlopen(deviceInfo.producerPath, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(m_producer, nullptr) << deviceInfo.producerPath;
}

void SimDevice::open()
{
    discover();
    // A fatal assertion in discover() returns from discover() alone, so it has to be checked here
    // before deviceInfo is used.
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(KYR::kyrOpenDevice(deviceInfo.deviceId, deviceInfo.interfaceId, &device, 5000,
                                 KYR::KYR_ACCESS_EXCLUSIVE),
              KYR::KYR_SUCCESS);
}

// A missing hook records a failure but does not stop the test, so callers check for null before
// they call.
void* SimDevice::symbol(const char* name)
{
    void* s = m_producer != nullptr ? dlsym(m_producer, name) : nullptr;
    EXPECT_NE(s, nullptr) << name;
    return s;
}

int SimDevice::setSwitch(const char* name, int64_t value)
{
    auto fn = reinterpret_cast<int (*)(const char*, int64_t)>(symbol("KYRSim_SetSwitch"));
    return fn != nullptr ? fn(name, value) : -1;
}

void SimDevice::setFault(const char* function, int32_t code)
{
    auto fn = reinterpret_cast<void (*)(const char*, int32_t)>(symbol("KYRSim_SetFault"));
    if (fn != nullptr)
        fn(function, code);
}

void SimDevice::setDelay(const char* function, uint32_t ms)
{
    auto fn = reinterpret_cast<void (*)(const char*, uint32_t)>(symbol("KYRSim_SetDelay"));
    if (fn != nullptr)
        fn(function, ms);
}

uint32_t SimDevice::reg(uint64_t address)
{
    auto fn = reinterpret_cast<int (*)(const char*, uint64_t, uint32_t*)>(symbol("KYRSim_ReadRegister"));
    // This value is returned, next to the recorded failure, when the register cannot be read.
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(fn != nullptr && fn(nullptr, address, &value) == 0);
    return value;
}

void SimDevice::setReg(uint64_t address, uint32_t value)
{
    auto fn = reinterpret_cast<int (*)(const char*, uint64_t, uint32_t)>(symbol("KYRSim_WriteRegister"));
    ASSERT_TRUE(fn != nullptr && fn(nullptr, address, value) == 0);
}

QByteArray SimDevice::deviceFile(const char* name)
{
    auto fn = reinterpret_cast<int (*)(const char*, const char*, void*, size_t*)>(symbol("KYRSim_GetFile"));
    size_t size = 0;
    // The first call passes no buffer and asks for the size; the second fills the buffer, which is
    // then cut to the size reported last.
    if (fn == nullptr || fn(nullptr, name, nullptr, &size) != 0)
        return QByteArray();
    QByteArray data(static_cast<int>(size), '\0');
    fn(nullptr, name, data.data(), &size);
    data.resize(static_cast<int>(size));
    return data;
}

void SimDevice::setDeviceFile(const char* name, const QByteArray& bytes)
{
    auto fn = reinterpret_cast<int (*)(const char*, const char*, const void*, size_t)>(symbol("KYRSim_SetFile"));
    ASSERT_TRUE(fn != nullptr && fn(nullptr, name, bytes.constData(), static_cast<size_t>(bytes.size())) == 0);
}

QStringList SimDevice::writeLog()
{
    auto fn = reinterpret_cast<int (*)(const char*, char*, size_t*)>(symbol("KYRSim_WriteLog"));
    if (fn == nullptr)
        return {};
    size_t size = 0;
    fn(nullptr, nullptr, &size);
    // The extra byte leaves room for a terminating zero, at which c_str() ends the text.
    std::string text(size + 1, '\0');
    size = text.size();
    fn(nullptr, &text[0], &size);
    return QString::fromUtf8(text.c_str()).split('\n', Qt::SkipEmptyParts);
}

std::string SimDevice::feature(const char* name)
{
    auto fn = reinterpret_cast<int (*)(const char*, const char*, char*, size_t)>(symbol("KYRSim_GetFeature"));
    char text[512] = {};
    if (fn == nullptr || fn(nullptr, name, text, sizeof(text)) != 0)
        return "<none>";
    return text;
}

QStringList SimDevice::logs()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_logs;
}

ModalDriver::ModalDriver()
{
    m_timer.setInterval(10);
    // A modal dialog holds its caller in a nested event loop, in which this timer still fires.
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::poll()
{
    QWidget* w = QApplication::activeModalWidget();
    // A dialog stays active over several ticks but is handled once. The QPointer turns null when
    // the widget is destroyed, so a later dialog at the same address still counts as new.
    if (w == nullptr || !w->isVisible() || w == m_last.data())
        return;
    m_last = w;
    QString text;
    if (auto box = qobject_cast<QMessageBox*>(w))
        text = box->text();
    m_seen << w->windowTitle() + "|" + text;
    if (m_answers.empty()) {
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        return;
    }
    // Taken out of the queue before it runs, since an answer that opens another modal brings
    // poll() back while the first is still at work.
    Answer a = std::move(m_answers.front());
    m_answers.pop_front();
    a(w);
}

ModalDriver::Answer ModalDriver::clickButton(int standardButton)
{
    return [standardButton](QWidget* w) {
        auto box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << w->metaObject()->className();
        QAbstractButton* b = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
        ASSERT_NE(b, nullptr);
        b->click();
    };
}

ModalDriver::Answer ModalDriver::chooseFile(const QString& path)
{
    return [path](QWidget* w) {
        auto dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        // selectFile leaves a name field that has the focus alone.
        if (QWidget* focused = dlg->focusWidget()) {
            focused->clearFocus();
        }
        dlg->selectFile(path);
        // accept() is protected in QFileDialog, so it is invoked by name.
        QMetaObject::invokeMethod(dlg, "accept");
    };
}

ModalDriver::Answer ModalDriver::cancel()
{
    return [](QWidget* w) { QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection); };
}

} // namespace toolstest

// One Qt application per test process.
int main(int argc, char** argv)
{
    // Widgets need the application object, so it is made before the first test and outlives the
    // last.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
