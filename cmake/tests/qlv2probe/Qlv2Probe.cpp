// A Qt generic plug-in that the test of the installed QLV2 loads into the
// program (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=qlv2probe), as the
// program has no test mode of its own. Once the main window shows, it does
// what a user does: opens the first camera through the discovery dialog,
// waits until the camera is open and its plug-ins are loaded, and ends the
// program with File > Exit. It writes what it saw to the file that
// QLV2_PROBE_REPORT names, one "key=value" line each: the producer search
// path of the process, every file mapped into the process once the camera is
// open, the camera's plug-in tabs ("tab=<group>/<tab>" each, then "tabs=<n>"),
// the text of every message box (answered with its default button),
// and "failure=..." when a step does not happen within a minute, in which
// case the program ends with exit code 3.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int TICK_MS = 50;
constexpr qint64 STEP_LIMIT_MS = 60000;

class Probe : public QObject {
public:
    Probe()
    {
        m_clock.start();
        m_timer.setInterval(TICK_MS);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

private:
    enum class Step { Window, Dialog, Open, Done };

    void tick()
    {
        answerMessageBox();
        switch (m_step) {
        case Step::Window:
            if (QMainWindow* window = mainWindow()) {
                m_window = window;
                report("GENICAM_GENTL64_PATH", QString::fromLocal8Bit(qgetenv("GENICAM_GENTL64_PATH")));
                if (QAction* discovery = action("actionDiscovery")) {
                    discovery->trigger();
                    next(Step::Dialog);
                }
            }
            break;
        case Step::Dialog:
            if (openFirstCamera()) {
                next(Step::Open);
            }
            break;
        case Step::Open: {
            QAction* discovery = action("actionDiscovery");
            QAction* start = action("actionStart_grabbing");
            QAction* exit = action("actionExit");
            if (discovery != nullptr && start != nullptr && exit != nullptr && discovery->text() == "Disconnect" &&
                start->isEnabled()) {
                if (reportMappedFiles()) {
                    reportPluginTabs();
                    next(Step::Done);
                    exit->trigger();
                }
            }
            break;
        }
        case Step::Done:
            return;
        }
        if (m_step != Step::Done && m_clock.elapsed() > STEP_LIMIT_MS) {
            fail(QString("step %1 did not happen").arg(static_cast<int>(m_step)));
        }
    }

    void next(Step step)
    {
        m_step = step;
        m_clock.restart();
    }

    void fail(const QString& text)
    {
        if (m_step == Step::Done) {
            return;
        }
        report("failure", text);
        m_step = Step::Done;
        QCoreApplication::exit(3);
    }

    static QMainWindow* mainWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<QMainWindow*>(widget); window != nullptr && window->isVisible()) {
                return window;
            }
        }
        return nullptr;
    }

    // The main window's action of that name; a missing one ends the probe.
    QAction* action(const char* name)
    {
        auto* found = m_window->findChild<QAction*>(name);
        if (found == nullptr) {
            fail(QString("no action %1").arg(name));
        }
        return found;
    }

    // Chooses the first camera of the discovery dialog and opens it, once the
    // dialog lists one and its discovery has finished.
    static bool openFirstCamera()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->inherits("DiscoveryDlg") || !widget->isVisible()) {
                continue;
            }
            auto* tree = widget->findChild<QTreeWidget*>("discoveryWidget");
            auto* discover = widget->findChild<QPushButton*>("discoveryButton");
            auto* open = widget->findChild<QPushButton*>("openButton");
            if (tree == nullptr || discover == nullptr || open == nullptr || !discover->isEnabled()) {
                return false;
            }
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = tree->topLevelItem(i);
                while (item != nullptr && item->childCount() > 0) {
                    item = item->child(0);
                }
                if (item != nullptr && item->parent() != nullptr) {
                    tree->setCurrentItem(item);
                    open->click();
                    return true;
                }
            }
        }
        return false;
    }

    void answerMessageBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        report("box", box->windowTitle() + "|" + box->text());
        QAbstractButton* button = box->defaultButton();
        if (button == nullptr && !box->buttons().isEmpty()) {
            button = box->buttons().first();
        }
        if (button != nullptr) {
            button->click();
        } else {
            box->reject();
        }
    }

    bool reportMappedFiles()
    {
        QFile maps("/proc/self/maps");
        if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
            fail("cannot read /proc/self/maps");
            return false;
        }
        QSet<QString> seen;
        for (const QString& line : QString::fromLocal8Bit(maps.readAll()).split('\n')) {
            const int slash = line.indexOf('/');
            if (slash < 0) {
                continue;
            }
            const QString path = line.mid(slash);
            if (!seen.contains(path)) {
                seen.insert(path);
                report("loaded", path);
            }
        }
        return true;
    }

    // The tabs the plug-ins added to the open camera's plug-in tab widget, in
    // their groups.
    void reportPluginTabs()
    {
        int tabs = 0;
        for (auto* groups : m_window->findChildren<QTabWidget*>("pluginsTabWidget")) {
            for (int i = 0; i < groups->count(); ++i) {
                auto* group = qobject_cast<QTabWidget*>(groups->widget(i));
                for (int j = 0; group != nullptr && j < group->count(); ++j) {
                    report("tab", groups->tabText(i) + "/" + group->tabText(j));
                    ++tabs;
                }
            }
        }
        report("tabs", QString::number(tabs));
    }

    static void report(const QString& key, const QString& value)
    {
        QFile file(QString::fromLocal8Bit(qgetenv("QLV2_PROBE_REPORT")));
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream(&file) << key << "=" << value << "\n";
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    Step m_step = Step::Window;
    QMainWindow* m_window = nullptr;
};

} // namespace

class Qlv2ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "qlv2probe.json")

public:
    QObject* create(const QString& key, const QString& /*arguments*/) override
    {
        return key.compare("qlv2probe", Qt::CaseInsensitive) == 0 ? new Probe : nullptr;
    }
};

#include "Qlv2Probe.moc"
