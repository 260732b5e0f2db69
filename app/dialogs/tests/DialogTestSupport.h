#pragma once

// Helpers of the dialog tests: temporary home and producer folders, copies
// of the simulated producer with their own cameras, the process log and the
// SDK's life cycle.

#include "kyr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace DialogTest {

// The process logger, created once with a sink that the tests read. The SDK
// finds it in place when it is initialised.
class Log {
public:
    static Log& instance()
    {
        static Log log;
        return log;
    }
    std::string text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logger->flush();
        return m_stream.str();
    }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stream.str(std::string());
    }

private:
    Log()
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        sink->set_pattern("%v");
        m_logger = std::make_shared<spdlog::logger>("main", sink);
        m_logger->set_level(spdlog::level::trace);
        spdlog::drop("main");
        spdlog::register_logger(m_logger);
    }
    std::mutex m_mutex;
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::logger> m_logger;
};

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A camera of a simulated producer's configuration.
struct Cam {
    Cam(QString id_, QString serial_, QString displayName_ = QString(), int accessStatus_ = 1,
        QString model_ = QStringLiteral("VLS-4K-Mono"), QString extra_ = QString())
        : id(id_), serial(serial_), displayName(displayName_), accessStatus(accessStatus_), model(model_), extra(extra_)
    {
    }
    QString id;
    QString serial;
    QString displayName; // empty: the simulator's own
    int accessStatus;
    QString model;
    QString extra; // further JSON members, with a leading comma
};

inline QString producerJson(const QList<Cam>& cams)
{
    QString json = QStringLiteral("{\"interfaces\":[{\"id\":\"IF0\",\"displayName\":\"Interface 0\",\"devices\":[");
    for (int i = 0; i < cams.size(); ++i) {
        const Cam& c = cams[i];
        json += (i ? "," : "") + QStringLiteral("{\"id\":\"%1\",\"vendor\":\"Velmarinth\",\"model\":\"%2\","
                                                 "\"serial\":\"%3\",\"accessStatus\":%4")
                                     .arg(c.id, c.model, c.serial)
                                     .arg(c.accessStatus);
        if (!c.displayName.isEmpty())
            json += QStringLiteral(",\"displayName\":\"%1\"").arg(c.displayName);
        json += c.extra + "}";
    }
    return json + "]}]}";
}

// A home folder and a folder of producers for one test; HOME and
// GENICAM_GENTL64_PATH point at them while the object lives.
class Environment {
public:
    Environment()
    {
        EXPECT_TRUE(m_home.isValid() && m_root.isValid());
        simulatorPath(); // read before the producer path changes
        m_oldHome = qgetenv("HOME");
        m_oldPath = qgetenv("GENICAM_GENTL64_PATH");
        m_hadPath = qEnvironmentVariableIsSet("GENICAM_GENTL64_PATH");
        qputenv("HOME", m_home.path().toLocal8Bit());
        setProducerPath(QStringList());
    }
    ~Environment()
    {
        qputenv("HOME", m_oldHome);
        if (m_hadPath)
            qputenv("GENICAM_GENTL64_PATH", m_oldPath);
        else
            qunsetenv("GENICAM_GENTL64_PATH");
    }

    QString home() const { return m_home.path(); }
    QString iniPath() const { return m_home.path() + "/.qlv2/TMV.ini"; }
    // A folder below the test's root folder, created.
    QString folder(const QString& name) const
    {
        const QString path = m_root.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    void setProducerPath(const QStringList& folders)
    {
        if (folders.isEmpty())
            qunsetenv("GENICAM_GENTL64_PATH");
        else
            qputenv("GENICAM_GENTL64_PATH", folders.join(':').toLocal8Bit());
    }
    // An empty file posing as a producer.
    QString fakeProducer(const QString& folderName, const QString& fileName) const
    {
        const QString path = folder(folderName) + "/" + fileName;
        writeFile(path, QByteArray());
        return path;
    }
    // A copy of the simulated producer with the given cameras.
    QString simProducer(const QString& folderName, const QString& fileName, const QList<Cam>& cams) const
    {
        const QString path = folder(folderName) + "/" + fileName;
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(simulatorPath(), path)) << simulatorPath().toStdString();
        writeFile(path + ".json", producerJson(cams).toUtf8());
        return path;
    }
    static QString simulatorPath()
    {
        // The test environment puts the simulated producer's folder on the path.
        static const QString path = [] {
            const QString dirs = qEnvironmentVariable("GENICAM_GENTL64_PATH");
            for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
                if (QFile::exists(dir + "/KYRSim.cti"))
                    return dir + "/KYRSim.cti";
            }
            return QString();
        }();
        return path;
    }
    QSettings::Status iniStatus() const { return QSettings(iniPath(), QSettings::IniFormat).status(); }
    QStringList iniList(const QString& key) const
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        return settings.value("DefaultProducers/" + key).toStringList();
    }
    bool iniHas(const QString& key) const
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        return settings.contains("DefaultProducers/" + key);
    }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_root;
    QByteArray m_oldHome;
    QByteArray m_oldPath;
    bool m_hadPath = false;
};

// Delays a GenTL function of a loaded copy of the simulated producer while
// the object lives.
class SimDelay {
public:
    SimDelay(const QString& producer, const char* function, uint32_t ms)
        : m_function(function)
    {
        m_handle = dlopen(producer.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(m_handle, nullptr) << "the producer is not loaded";
        if (m_handle != nullptr)
            m_setDelay = reinterpret_cast<SetDelay>(dlsym(m_handle, "KYRSim_SetDelay"));
        if (m_setDelay != nullptr)
            m_setDelay(m_function, ms);
    }
    ~SimDelay()
    {
        if (m_setDelay != nullptr)
            m_setDelay(m_function, 0);
        if (m_handle != nullptr)
            dlclose(m_handle);
    }

private:
    using SetDelay = void (*)(const char*, uint32_t);
    const char* m_function;
    void* m_handle = nullptr;
    SetDelay m_setDelay = nullptr;
};

// The SDK, initialised for the test and closed after it.
class Sdk {
public:
    Sdk()
    {
        Log::instance();
        EXPECT_EQ(KYR::kyrInit(KYR::KYR_LOG_VERBOSE, nullptr, nullptr), KYR::KYR_SUCCESS);
    }
    ~Sdk() { KYR::kyrClose(); }
};

// Runs `action` on the next modal dialog or message box that comes up (and
// keeps looking for it until it does), so that a test can answer it.
inline void whenModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

} // namespace DialogTest
