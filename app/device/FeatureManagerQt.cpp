/*
 * Sits between the views and one module's features. Reads go through GetData(), which fills a
 * record and converts it to Qt types; writes go through SetValue(), which first asks the two
 * interlock methods and then dispatches on the record's type. Invalidations take a separate path:
 * the shared observer puts names into a locked set, and a timer tick drains it into
 * featureInvalidated signals. SDK exceptions raised by reads and writes of values are turned into
 * result codes.
 */
#include "device/FeatureManagerQt.h"

#include "object/Exceptions.h"

#include "kyrLibrary.h"

#include <QDebug>
#include <QTimerEvent>

#include <chrono>

namespace {

// Gives each object name its own number, starting at 0; numbers are not reused after an object is
// destroyed.
int g_featureManagerCounter = 0;

// The highest delay allowed together with the LED flash: 16382 passes, 16383 is refused.
constexpr long kTriggerDelayLimit = 16382;

QString shortText(KYR::kyrErr code)
{
    char text[500] = {};
    KYR::kyrGetErrorDescription(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

QString limitMessage(const char* tail)
{
    return QString("The trigger delay value exceeds the limit: ") + "\"" + QString::number(kTriggerDelayLimit) + "\"" +
        tail;
}

} // namespace

SimpleFeatureObserver::SimpleFeatureObserver(std::function<void(const QString&)> function)
    : m_function(std::move(function))
{
}

void SimpleFeatureObserver::onFeatureChanged(const std::shared_ptr<KYR::Feature>& feature)
{
    if (!m_function || !feature) {
        return;
    }
    std::string name;
    if (feature->GetName(name) == KYR::KYR_SUCCESS) {
        m_function(QString::fromUtf8(name.c_str()));
    }
}

FeatureManagerQt::FeatureManagerQt(std::shared_ptr<KYR::FeatureManagerInterface> manager, QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_pending(std::make_shared<Pending>())
{
    QLV::registerDeviceMetaTypes();
    std::weak_ptr<Pending> pending = m_pending;
    // The callback may run on another thread, so it only stores the name and leaves emitting to
    // the timer. It captures a weak pointer instead of this: once the set is gone, lock() gives
    // null and the name is dropped. Repeated invalidations of one feature collapse into a single
    // entry.
    m_observer = std::make_shared<SimpleFeatureObserver>([pending](const QString& name) {
        if (auto target = pending.lock()) {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->names.insert(name);
        }
    });
    setObjectName(QString("FeatureManagerQt_") + QString::number(g_featureManagerCounter));
    ++g_featureManagerCounter;
    // Ticks arrive only while the thread this object lives in runs an event loop; without one,
    // names just collect in the set.
    startTimer(333, Qt::CoarseTimer);
}

FeatureManagerQt::~FeatureManagerQt() = default;

std::vector<std::shared_ptr<KYR::Feature>> FeatureManagerQt::getFeatures() const
{
    return m_manager ? m_manager->getFeatures() : std::vector<std::shared_ptr<KYR::Feature>>();
}

std::shared_ptr<KYR::FeatureTreeNode> FeatureManagerQt::getFeatureTreeRoot() const
{
    return m_manager ? m_manager->getFeatureTreeRoot() : nullptr;
}

// Returns false for a null name or an unknown feature with the record untouched. The two unnamed
// flags have no effect.
bool FeatureManagerQt::GetData(const char* name, kyrFeatureData& data, bool, bool)
{
    std::shared_ptr<KYR::Feature> feature = (m_manager && name) ? m_manager->getFeature(name) : nullptr;
    if (!feature) {
        qWarning() << QString("[ERROR: Error in getting the feature parameter - %1").arg("Feature not found!");
        return false;
    }
    // Fills the caller's record in place; the value and tooltip below are derived from it.
    const KYR::kyrErr err = feature->FillIn(data.parameter);
    if (err != KYR::KYR_SUCCESS) {
        qWarning() << QString("[ERROR: Error in getting the feature parameter - %1").arg(shortText(err));
        return false;
    }
    QVariant value;
    getValue(value, data.parameter);

    QStringList displayNames;
    QStringList entryNames;
    KYR::kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
    // For other types both lists stay empty, which also clears whatever the caller's record held
    // from an earlier read.
    if (feature->GetDataType(type) == KYR::KYR_SUCCESS && type == KYR::KYR_ENUMERATION_TYPE) {
        std::vector<std::string> names;
        feature->GetValues(names, false);
        for (const std::string& n : names) {
            entryNames << QString::fromUtf8(n.c_str());
        }
        std::vector<std::string> display;
        feature->GetDisplayNames(display, false);
        for (const std::string& n : display) {
            displayNames << QString::fromUtf8(n.c_str());
        }
    }
    data.value = value;
    data.displayNames = displayNames;
    data.entryNames = entryNames;
    data.tooltip = QString::fromUtf8(data.parameter.tooltip, static_cast<int>(strnlen(data.parameter.tooltip, sizeof(data.parameter.tooltip))));
    return true;
}

// A boolean is true only for a stored number above 0, so 1 gives true while 0 and -1 give false.
// Types without a case, commands among them, yield the number 0. The result is true in all cases.
bool FeatureManagerQt::getValue(QVariant& value, KYR::kyrFeatureParameter record)
{
    switch (record.type) {
    case KYR::KYR_BOOLEAN_TYPE: value = QVariant(record.valueInt > 0); break;
    case KYR::KYR_INT_TYPE: value = QVariant(static_cast<qlonglong>(record.valueInt)); break;
    case KYR::KYR_FLOAT_TYPE: value = QVariant(record.valueFloat); break;
    case KYR::KYR_STRING_TYPE:
    case KYR::KYR_ENUMERATION_TYPE:
        value = QVariant(QString::fromUtf8(record.valueString, static_cast<int>(strnlen(record.valueString, sizeof(record.valueString)))));
        break;
    default: value = QVariant(0); break;
    }
    return true;
}

// Only switching the flash on is checked; switching it off passes straight through. With a stored
// delay of 16383 the write is refused and the signal carries the explanation for the user. The
// manager must not be null, which SetValue() ensures before calling.
int FeatureManagerQt::handleLedFlashEnableState(const std::string& name, const QVariant& value)
{
    if (name != "LedFlashEnable" || !value.toBool()) {
        return KYR::KYR_SUCCESS;
    }
    long delay = 0;
    try {
        m_manager->getValue("TriggerDelayLines", delay);
    } catch (const KYR::GenericException& e) {
        return e.code();
    }
    if (delay > kTriggerDelayLimit) {
        emit ledFlashEnableResultSent(KYR::KYR_ERR_INVALID_PARAMETER,
                                      limitMessage(". Reduce the value to turn on the led flash."));
        return KYR::KYR_ERR_INVALID_PARAMETER;
    }
    return KYR::KYR_SUCCESS;
}

// The counterpart of the check above: a new delay of 20000 passes while the flash is off and is
// refused while it is on. The flash state is read first, so a failure there is returned even if
// the value is not a number.
int FeatureManagerQt::handleTriggerDelayLinesState(const std::string& name, const QVariant& value)
{
    if (name != "TriggerDelayLines") {
        return KYR::KYR_SUCCESS;
    }
    bool flashOn = false;
    try {
        m_manager->getValue("LedFlashEnable", flashOn);
    } catch (const KYR::GenericException& e) {
        return e.code();
    }
    qlonglong delay = 0;
    try {
        bool ok = false;
        delay = value.toLongLong(&ok);
        if (!ok) {
            // Caught a few lines below, where it becomes KYR_ERR_INVALID_VALUE; no signal is
            // emitted for this case.
            throw std::invalid_argument("not a number");
        }
    } catch (const std::exception&) {
        return KYR::KYR_ERR_INVALID_VALUE;
    }
    if (delay > kTriggerDelayLimit && flashOn) {
        emit triggerDelayLinesResultSent(KYR::KYR_ERR_INVALID_PARAMETER,
                                         limitMessage(". Turn of the led flash to raise it."));
        return KYR::KYR_ERR_INVALID_PARAMETER;
    }
    return KYR::KYR_SUCCESS;
}

// Writes the value to the device side only: the record passed in is not updated, so a caller that
// wants the resulting state reads it again with GetData().
int FeatureManagerQt::SetValue(kyrFeatureData& data, const QVariant& value, bool)
{
    const std::string name(data.parameter.name, strnlen(data.parameter.name, sizeof(data.parameter.name)));
    // Has to come before the interlocks, which use the manager without checking it.
    if (!m_manager) {
        return KYR::KYR_ERR_NOT_FOUND;
    }
    if (int rule = handleLedFlashEnableState(name, value)) {
        return rule;
    }
    if (int rule = handleTriggerDelayLinesState(name, value)) {
        return rule;
    }

    int result = KYR::KYR_SUCCESS;
    try {
        // The type comes from the caller's record, so it must have been filled for this feature
        // beforehand. A type without a case writes nothing and leaves the result at success.
        switch (data.parameter.type) {
        case KYR::KYR_BOOLEAN_TYPE: m_manager->setValue(name.c_str(), value.toBool()); break;
        case KYR::KYR_INT_TYPE: m_manager->setValue(name.c_str(), static_cast<long>(value.toLongLong())); break;
        case KYR::KYR_FLOAT_TYPE: m_manager->setValue(name.c_str(), value.toDouble()); break;
        case KYR::KYR_STRING_TYPE:
        case KYR::KYR_ENUMERATION_TYPE: m_manager->setValue(name.c_str(), value.toString().toUtf8().toStdString()); break;
        case KYR::KYR_COMMAND: m_manager->execute(name.c_str()); break;
        default: break;
        }
    } catch (const KYR::GenericException& e) {
        result = e.code();
        if (result != KYR::KYR_SUCCESS) {
            qWarning() << QString("[ERROR]:%1 - Setting Feature parameter failed.")
                              .arg(shortText(static_cast<KYR::kyrErr>(result)));
        }
    }
    // Both outcomes are reported: the signal carries the error code when the command failed and
    // success otherwise.
    if (name == "UserSetLoad") {
        emit userSetLoadResultSent(static_cast<KYR::kyrErr>(result));
    } else if (name == "UserSetSave") {
        emit userSetSaveResultSent(static_cast<KYR::kyrErr>(result));
    }
    return result;
}

// A null name, an unknown feature and a failed query all count as not writable.
bool FeatureManagerQt::isFeatureWritable(const char* name) const
{
    std::shared_ptr<KYR::Feature> feature = (m_manager && name) ? m_manager->getFeature(name) : nullptr;
    if (!feature) {
        return false;
    }
    bool writable = false;
    return feature->IsWritable(writable) == KYR::KYR_SUCCESS && writable;
}

void FeatureManagerQt::RegisterInvalidateCB(const char* name)
{
    std::shared_ptr<KYR::Feature> feature = (m_manager && name) ? m_manager->getFeature(name) : nullptr;
    if (feature) {
        // One observer serves all features, since each notification brings its own feature.
        // UnregisterInvalidateCB() must pass this same object to undo it.
        feature->RegisterObserver(m_observer);
    }
}

void FeatureManagerQt::UnregisterInvalidateCB(const char* name)
{
    std::shared_ptr<KYR::Feature> feature = (m_manager && name) ? m_manager->getFeature(name) : nullptr;
    if (feature) {
        // A name already waiting in the set is still emitted at the next tick.
        feature->UnregisterObserver(m_observer);
    }
}

int FeatureManagerQt::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_pending->mutex);
    return m_pending->names.size();
}

void FeatureManagerQt::timerEvent(QTimerEvent*)
{
    const auto start = std::chrono::system_clock::now();
    QSet<QString> taken;
    {
        std::lock_guard<std::mutex> lock(m_pending->mutex);
        // Emptying the set by swap keeps the lock short and lets the signals go out without it. A
        // slot that changes a feature may trigger the observer on this very thread, which would
        // block forever if the mutex were still held.
        taken.swap(m_pending->names);
    }
    while (!taken.isEmpty()) {
        // A copy, because the element itself is destroyed by the remove() below.
        const QString name = *taken.begin();
        emit featureInvalidated(name);
        taken.remove(name);
        // Limits a tick to about 76 ms so that slow slots don't stall the event loop. The check
        // follows the emit, so each tick makes progress: with slots taking 30 ms per name, the
        // loop stops after the third, at 90 ms.
        if (std::chrono::system_clock::now() - start > std::chrono::nanoseconds(75999999)) {
            break;
        }
    }
    if (!taken.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_pending->mutex);
        // Names left over join those that arrived meanwhile and wait for the next tick; a name in
        // both sets is kept once.
        m_pending->names.unite(taken);
    }
}
