/*
 * Drives the life of a plug-in tab: the constructor redirects the shared log and builds the
 * feature manager, showing the tab starts a timer and observes the required features, and hiding
 * it stops both. Names reported by the observer gather in m_changedFeatures, updateInit of the
 * derived tab reads them on show and on every timer tick, and the tick then empties the list. The
 * image variant adds frame callbacks from the host to the same show and hide steps. A derived tab
 * has to fill m_requiredFeatures before it is first shown, because registration filters by that
 * list.
 */
#include "BasePluginWidget.h"

#include "PluginFeatureObserver.h"
#include "PluginLog.h"

#include <QComboBox>
#include <QLocale>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalBlocker>
#include <QTranslator>

#include <string>

namespace {

const char* const kStyleSheet =
    "QPushButton:disabled, QLineEdit:disabled, QComboBox:disabled, QDoubleSpinBox:disabled,"
    "                                            "
    "QSpinBox:disabled, QwtSlider:disabled, QGroupBox:disabled, QLabel:disabled { color: gray }";

constexpr int kRefreshMilliseconds = 1000;

// The tab's style sheet reaches the inner parts of its compound controls (the
// line edit of a spin box, the list popup of a combo box) through their
// control. Qt's style-sheet cache keeps an entry for every such part that it
// was asked about, but is told of the end of styled widgets only: each tab
// made and dropped would leave one entry per part behind, scattered over the
// heap. A part given a blank style sheet of its own is styled as a widget of
// its own: its entry is dropped at once, and the cache hears of its end.
// The tab's own handlers are gone by then: the part's signals are blocked.
void releaseInnerParts(QWidget& tab)
{
    for (QWidget* part : tab.findChildren<QWidget*>()) {
        // Parts that have a sheet of their own, or are already marked as styled by one, are left
        // alone. The inherits test limits the work to parts drawn through Qt's style-sheet style.
        if (part->styleSheet().isEmpty() && !part->testAttribute(Qt::WA_StyleSheet) &&
            part->style()->inherits("QStyleSheetStyle")) {
            const QSignalBlocker blocker(part);
            // A single space counts as a non-empty sheet but contains no rule.
            part->setStyleSheet(QStringLiteral(" "));
        }
    }
}

} // namespace

// The host is kept by reference, so it has to outlive the tab.
BasePluginWidget::BasePluginWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                   PlugInHostBaseInterface& host, QWidget* parent)
    : QWidget(parent), m_updateTimer(this), m_host(host)
{
    // The plug-ins' log goes to this tab's host from now on; the sinks check
    // that the tab still exists, and the tab takes them back when it goes.
    QPointer<BasePluginWidget> self(this);
    PluginLog::get().init(
        [self](PlugInHostLogLevel level, const QString& text) {
            if (self) {
                self->m_host.Log(level, text);
            }
        },
        [self](PlugInHostLogLevel level, const QString& title, const QString& text) {
            if (!self) {
                return;
            }
            // A host that does not implement PlugInHostInterface1 gets no notification; the text
            // is dropped here.
            if (auto* host = dynamic_cast<PlugInHostInterface1*>(&self->m_host)) {
                host->Notification(NotificationInfo{static_cast<int>(level), title, text});
            }
        },
        this);

    m_features = std::move(features);
    // The manager takes its own copy of the shared pointers, and m_features stays filled for the
    // observer registration. No log function is passed, so the manager's own warnings go nowhere.
    m_featureManager = std::make_unique<FeatureManager>(m_features);

    auto observer = std::make_shared<PluginFeatureObserver>();
    // An automatic connection calls the slot directly when the signal is emitted in the tab's
    // thread and queues it otherwise, so OnFeatureChanged runs in the tab's thread either way.
    connect(observer.get(), &PluginFeatureObserver::setChangedFeature, this, &BasePluginWidget::OnFeatureChanged,
            Qt::AutoConnection);
    m_observer = observer;

    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(kStyleSheet);

    connect(&m_updateTimer, &QTimer::timeout, this, &BasePluginWidget::updateTimer);
}

BasePluginWidget::~BasePluginWidget()
{
    // A tab can be destroyed while it is still observing, so the features drop the observer before
    // the members go.
    UnRegisterFeatureObserver();
    // From here on the plug-ins log through the tab built before this one.
    PluginLog::get().release(this);
    // The children still exist here; QWidget's destructor deletes them only after this body has
    // run.
    releaseInnerParts(*this);
}

bool BasePluginWidget::isAnyRequiredFeatureAvailable()
{
    if (m_requiredFeatures.isEmpty()) {
        return true;
    }
    for (const QString& name : m_requiredFeatures) {
        if (m_featureManager->Exists(name)) {
            return true;
        }
    }
    return false;
}

void BasePluginWidget::updateSubWidgetVisibility(QWidget* widget, const QString& feature)
{
    if (widget == nullptr) {
        return;
    }
    // An unknown feature name makes this throw, while a failed writability query counts as not
    // writable.
    const bool writable = m_featureManager->GetIsFeatureWritable(feature);
    if (widget->isEnabled() && !writable) {
        widget->setEnabled(false);
    } else if (!widget->isEnabled() && writable) {
        widget->setEnabled(true);
    }
}

bool BasePluginWidget::updateComboBox(const QString& feature, QComboBox* box, bool entryToolTips)
{
    if (box == nullptr) {
        return false;
    }
    // Both reads come before the box is cleared, so an exception from them leaves the old content
    // in place.
    const QString current = m_featureManager->GetStringValue(feature);
    const QStringList entries = m_featureManager->GetAvailableEnumEntries(feature);
    box->clear();
    for (const QString& entry : entries) {
        box->addItem(entry);
        if (entryToolTips) {
            box->setItemData(box->count() - 1, entry, Qt::ToolTipRole);
        }
    }
    // If the current value is not among the available entries, indexOf gives -1 and the box shows
    // no selection.
    box->setCurrentIndex(entries.indexOf(current));
    const bool writable = m_featureManager->GetIsWritable(feature);
    box->setEnabled(writable);
    return writable;
}

void BasePluginWidget::pauseUpdateTimer() { m_updateTimer.stop(); }

// Restarts with the interval that showEvent has set. A QTimer's interval is 0 until then, so the
// tab must have been shown once before this is called.
void BasePluginWidget::continueUpdateTimer() { m_updateTimer.start(); }

QTranslator* BasePluginWidget::GetTranslator(const QString& name)
{
    auto* translator = new QTranslator();
    const QString locale = QLocale::system().name();
    // With the system locale de_AT the first try ends in _de_AT and the second, through left(2),
    // in _de. The path is relative to the working directory.
    if (!translator->load("plugins/" + name + "_" + locale)) {
        translator->load("plugins/" + name + "_" + locale.left(2));
    }
    return translator;
}

void BasePluginWidget::OnFeatureChanged(QString name)
{
    QMutexLocker lock(&m_mutex);
    // Several reports of one feature between two ticks collapse into one entry.
    if (!m_changedFeatures.contains(name, Qt::CaseSensitive)) {
        m_changedFeatures.append(name);
    }
}

void BasePluginWidget::RegisterFeatureObserver(bool markChanged)
{
    const std::vector<std::shared_ptr<KYR::Feature>> features = m_features;
    if (features.empty()) {
        LogW("Could not get features! List was empty.");
        return;
    }
    for (const auto& feature : features) {
        std::string name;
        if (!feature || feature->GetName(name) != KYR::KYR_SUCCESS) {
            LogW("Failed to register observer! Could not get name of feature!");
            continue;
        }
        const QString qname = QString::fromStdString(name);
        if (m_requiredFeatures.contains(qname, Qt::CaseSensitive)) {
            feature->RegisterObserver(m_observer);
            // On show, each observed feature is listed as changed, so the first updateInit fills
            // the whole tab without waiting for a real change. The timer passes false, as it
            // empties the list right afterwards.
            if (markChanged) {
                m_changedFeatures.append(qname);
            }
        }
    }
}

// Applies the same name filter as RegisterFeatureObserver. m_requiredFeatures must therefore stay
// the same while the tab observes: a name removed in between would leave its feature registered.
void BasePluginWidget::UnRegisterFeatureObserver()
{
    const std::vector<std::shared_ptr<KYR::Feature>> features = m_features;
    if (features.empty()) {
        LogW("Could not get features. List was empty!");
        return;
    }
    for (const auto& feature : features) {
        std::string name;
        if (!feature || feature->GetName(name) != KYR::KYR_SUCCESS) {
            LogW("Failed to unregister observer! Could not get name of feature!");
            continue;
        }
        if (m_requiredFeatures.contains(QString::fromStdString(name), Qt::CaseSensitive)) {
            feature->UnregisterObserver(m_observer);
        }
    }
}

void BasePluginWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_updateTimer.start(kRefreshMilliseconds);
    RegisterFeatureObserver(true);
    // The mutex is recursive, so a change signal delivered directly in this thread during
    // updateInit can enter OnFeatureChanged without a deadlock.
    QMutexLocker lock(&m_mutex);
    try {
        updateInit();
    } catch (const std::exception& e) {
        // Nothing may escape into the event loop.
        LogE(QString::fromUtf8(e.what()));
    }
}

void BasePluginWidget::updateTimer()
{
    // The observer is off during the refresh, so that changes caused by updateInit itself are not
    // collected as new ones.
    UnRegisterFeatureObserver();
    QMutexLocker lock(&m_mutex);
    try {
        updateInit();
    } catch (const std::exception& e) {
        LogE(QString::fromUtf8(e.what()));
    }
    RegisterFeatureObserver(false);
    // updateInit has read the names by now. They are dropped even when it threw, so a failed
    // refresh is not repeated for them.
    m_changedFeatures.clear();
}

void BasePluginWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_updateTimer.stop();
    m_changedFeatures.clear();
    UnRegisterFeatureObserver();
}

// ------------------------------------------------------------------ image display tabs

BasePluginImageDisplayWidget::BasePluginImageDisplayWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                                           PlugInHostBaseInterface& host, bool displayImages,
                                                           bool rawFrames, QWidget* parent)
    : BasePluginWidget(std::move(features), host, parent), m_displayImages(displayImages), m_rawFrames(rawFrames)
{
    auto* host2 = dynamic_cast<PlugInHostInterface2*>(&host);
    if (host2 == nullptr || host.Version() < 2) {
        host.Log(PlugInHostLogWarning, "Host-Interface version mismatched, cannot register frame callbacks!.");
        // Clearing both flags keeps the rule the other methods rely on: a flag that is true means
        // m_host2 is not null.
        m_displayImages = false;
        m_rawFrames = false;
    } else {
        m_host2 = host2;
    }
}

// The callbacks are withdrawn while this object is still complete, before the base destructor
// starts.
BasePluginImageDisplayWidget::~BasePluginImageDisplayWidget() { unregisterCallbacks(); }

void BasePluginImageDisplayWidget::showEvent(QShowEvent* event)
{
    // The base goes first, so updateInit has run before the host is asked for images.
    BasePluginWidget::showEvent(event);
    if (m_displayImages) {
        try {
            m_host2->RegisterDisplayImageCallback(this, false);
        } catch (const std::exception& e) {
            // A failure here does not stop the raw frame registration below. The flag stays set,
            // so hiding the tab still tries to unregister.
            host().Log(PlugInHostLogWarning, "Failed to register display image callback! " + QString::fromUtf8(e.what()));
        }
    }
    if (m_rawFrames) {
        try {
            m_host2->RegisterFrameReceivedCallback(this, false);
        } catch (const std::exception& e) {
            host().Log(PlugInHostLogWarning, "Failed to register raw frame callback! " + QString::fromUtf8(e.what()));
        }
    }
}

void BasePluginImageDisplayWidget::hideEvent(QHideEvent* event)
{
    BasePluginWidget::hideEvent(event);
    unregisterCallbacks();
}

// The destructor calls this too, and an exception leaving a destructor would end the program;
// hence the empty handlers. Each callback has its own block, so a failure of the first does not
// skip the second.
void BasePluginImageDisplayWidget::unregisterCallbacks()
{
    if (m_displayImages) {
        try {
            m_host2->UnregisterDisplayImageCallback(this);
        } catch (const std::exception&) {
        }
    }
    if (m_rawFrames) {
        try {
            m_host2->UnregisterFrameReceivedCallback(this);
        } catch (const std::exception&) {
        }
    }
}

std::vector<QWidget*> widgetsvec(std::initializer_list<QWidget*> widgets) { return std::vector<QWidget*>(widgets); }
