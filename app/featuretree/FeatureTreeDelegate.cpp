/*
 * Builds, fills and reads back the editor widgets in the cells of the feature tree. createEditor
 * picks a widget by feature type, and for integers by representation too; setEditorData loads the
 * current value into it, and setModelData turns its content into a variant for the model. Boxes
 * and buttons start a commit through the slots at the end, which find the widget with sender() and
 * emit commitData, on which the view calls setModelData. Line edits have no such connection here
 * and rely on the event handling of QStyledItemDelegate. The dynamic properties SelectedIndex and
 * Clicked filter out commits that carry no user action, and m_closeAfterCommit lets a refused
 * value keep the editor open.
 */
#include "featuretree/FeatureTreeDelegate.h"

#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeText.h"

#include "widgets/DoubleSliderBox.h"
#include "widgets/DoubleSpinBox.h"
#include "widgets/HexIntLineEdit.h"
#include "widgets/SliderBox.h"
#include "widgets/SpinBox.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using FeatureTreeText::bytes;
using FeatureTreeText::latin1;

namespace {

// Both arguments are regular expression text, so a literal separator must arrive escaped. Group
// "a", count 3 and separator "-" give "^a-a-a$"; the anchors make the whole text match, not a part
// of it.
QString repeatedPattern(const QString& group, int count, const QString& separator)
{
    QStringList groups;
    for (int i = 0; i < count; ++i) {
        groups << group;
    }
    return "^" + groups.join(separator) + "$";
}

const QString& ipv4Pattern()
{
    // Built once, on the first call, and shared by the validator and by the check in setModelData,
    // so both accept the same texts. The three alternatives of a group cover 0 to 199, 200 to 249
    // and 250 to 255; 256 matches none of them. Leading zeros as in "010" pass the pattern.
    static const QString pattern =
        repeatedPattern("(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])", 4, "\\.");
    return pattern;
}

const QString& macPattern()
{
    // One or two hex digits per group, in either case, so "A-1-2-3-4-5" matches as well as a fully
    // padded text.
    static const QString pattern = repeatedPattern("(?:[0-9A-Fa-f]?[0-9A-Fa-f])", 6, "\\-");
    return pattern;
}

// The step of an integer editor: the feature's increment, or 1 when it lays
// no grid (0 or negative); an increment beyond the int range steps by the
// largest int.
int intSingleStep(const KYR::kyrFeatureParameter& p)
{
    return static_cast<int>(std::clamp<int64_t>(p.incrementInt, 1, std::numeric_limits<int>::max()));
}

// A write-only feature counts as writable too: the question is whether the user may set it, not
// whether its value can be read.
bool isWritable(const KYR::kyrFeatureParameter& p)
{
    return p.accessMode == KYR::KYR_ACCESSMODE_READ_WRITE || p.accessMode == KYR::KYR_ACCESSMODE_WRITE_ONLY;
}

// Returns the edit it was given, so that a caller can create, set up and return it in one
// expression.
QLineEdit* setUpLineEdit(QLineEdit* edit, bool writable)
{
    edit->setReadOnly(!writable);
    edit->setClearButtonEnabled(true);
    edit->setEnabled(writable);
    return edit;
}

// Compares the whole display name and ignores case: "exposuretime" matches, a longer name that
// merely starts with it does not. The answer decides the last argument of the range call in
// _doubleSliderBoxCreate.
bool isLogarithmicExposure(const KYR::kyrFeatureParameter& p)
{
    const QString name = latin1(p.displayName);
    for (const char* exposure : {"ExposureTime", "ExposureTimeMin", "ExposureTimeMax"}) {
        if (name.compare(QLatin1String(exposure), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// A slider box enables its spin box and slider itself (keeping a slider that
// cannot cover the range disabled); a box that may not be edited is disabled
// as a whole as well.
template <typename Box>
void enableBox(Box* box, bool writable)
{
    box->setEnabled(writable);
    if (!writable) {
        // The cast selects QWidget::setEnabled, which is not virtual, in place of the box's own
        // function of that name called above.
        static_cast<QWidget*>(box)->setEnabled(false);
    }
}

// The position of the entry whose symbolic name is `current`, or -1.
int entryPosition(const kyrFeatureData& data, const QByteArray& current)
{
    for (int i = 0; i < data.entryNames.size(); ++i) {
        // The names are compared as UTF-8 bytes, case included. With duplicate names the first
        // position wins.
        if (data.entryNames.at(i).toUtf8() == current) {
            return i;
        }
    }
    return -1;
}

} // namespace

FeatureTreeDelegate::FeatureTreeDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

kyrFeatureData FeatureTreeDelegate::_getModelUserData(const QModelIndex& index) const
{
    // An invalid index has no model; it yields default data instead of a lookup.
    if (index.model() == nullptr) {
        return kyrFeatureData();
    }
    return index.data(FeatureDataRole).value<kyrFeatureData>();
}

void FeatureTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

QSize FeatureTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width follows the content but the height is fixed at 18 pixels, the height
    // _pushButtonCreate gives its button, so the button fits the row.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 18);
}

bool FeatureTreeDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void FeatureTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    // The editor covers the whole cell, not just the text area that the base class would leave to
    // it.
    editor->setGeometry(option.rect);
}

// ------------------------------------------------------------------ editors

QWidget* FeatureTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const
{
    const kyrFeatureData data = _getModelUserData(index);
    const KYR::kyrFeatureParameter& p = data.parameter;
    // A cell that the model does not let edit (a read-only tree) gets a
    // disabled editor whatever the feature's access.
    const bool writable = isWritable(p) && (index.flags() & Qt::ItemIsEditable);
    QWidget* editor = nullptr;
    // The type and representation tested here are tested again in setEditorData and setModelData,
    // which cast the editor to the class chosen here. A new editor class for a case needs a
    // matching branch in both.
    switch (p.type) {
    case KYR::KYR_INT_TYPE:
        switch (p.representation) {
        case KYR::KYR_REPRESENTATION_IPV4_ADDRESS: editor = _IPV4LineEditCreate(parent, data, writable); break;
        case KYR::KYR_REPRESENTATION_HEX_NUMBER: editor = _hexLineEditCreate(parent, data, writable); break;
        case KYR::KYR_REPRESENTATION_MAC_ADDRESS: editor = _macLineEditCreate(parent, data, writable); break;
        default: editor = _sliderBoxCreate(parent, data, writable); break;
        }
        break;
    case KYR::KYR_FLOAT_TYPE: editor = _doubleSliderBoxCreate(parent, data, writable); break;
    case KYR::KYR_STRING_TYPE: editor = _lineEditCreate(parent, data, writable); break;
    case KYR::KYR_ENUMERATION_TYPE: editor = _comboBoxCreate(parent, data, writable); break;
    case KYR::KYR_COMMAND: editor = _pushButtonCreate(parent, data, writable); break;
    // Without an editor the cell cannot be edited; returning here also keeps the null pointer from
    // the call below.
    default: return nullptr;
    }
    // Strong focus is gained by Tab or click but not by the mouse wheel, so scrolling the tree
    // over an editor does not move the focus into it.
    editor->setFocusPolicy(Qt::StrongFocus);
    return editor;
}

QWidget* FeatureTreeDelegate::_IPV4LineEditCreate(QWidget* parent, const kyrFeatureData&, bool writable) const
{
    auto* edit = new QLineEdit(parent);
    // The validator has the edit as its parent and is deleted with it.
    edit->setValidator(new QRegExpValidator(QRegExp(ipv4Pattern(), Qt::CaseSensitive, QRegExp::RegExp), edit));
    return setUpLineEdit(edit, writable);
}

QWidget* FeatureTreeDelegate::_macLineEditCreate(QWidget* parent, const kyrFeatureData&, bool writable) const
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegExpValidator(QRegExp(macPattern(), Qt::CaseSensitive, QRegExp::RegExp), edit));
    return setUpLineEdit(edit, writable);
}

QWidget* FeatureTreeDelegate::_hexLineEditCreate(QWidget* parent, const kyrFeatureData&, bool writable) const
{
    return setUpLineEdit(new HexIntLineEdit(parent), writable);
}

QWidget* FeatureTreeDelegate::_lineEditCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const
{
    auto* edit = new QLineEdit(parent);
    // QLineEdit cuts longer text to this length, and that holds for the text set below and in
    // setEditorData as well as for typing.
    edit->setMaxLength(512);
    setUpLineEdit(edit, writable);
    edit->setText(QString::fromUtf8(bytes(data.parameter.valueString)));
    return edit;
}

QWidget* FeatureTreeDelegate::_sliderBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const
{
    const KYR::kyrFeatureParameter& p = data.parameter;
    auto* box = new SliderBox(parent, false);
    box->setKeyboardTracking(false);
    box->setSingleStep(intSingleStep(p));
    box->setSuffix(latin1(p.valueUnit));
    box->setRange(p.minimumInt, p.maximumInt);
    // The count reported by the feature is capped at the array's capacity, so the copy below
    // cannot read past validValues. A count of 0 gives an empty list.
    const size_t count = std::min<uint64_t>(p.validValueCount, KYR::KYR_MAX_VALID_VALUES);
    box->setValidValues(std::vector<long long>(p.validValues, p.validValues + count));
    // Only the end of editing is connected, so intermediate values are not committed, unlike in
    // the float box, which also commits on valueChanged.
    connect(box, &SliderBox::editingFinished, this, &FeatureTreeDelegate::commitAndCloseEditor);
    enableBox(box, writable);
    return box;
}

QWidget* FeatureTreeDelegate::_spinBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const
{
    const KYR::kyrFeatureParameter& p = data.parameter;
    auto* box = new SpinBox(parent);
    box->setKeyboardTracking(false);
    box->setSingleStep(intSingleStep(p));
    box->setSuffix(latin1(p.valueUnit));
    // SpinBox takes int limits while the feature's are 64 bits wide, so each is clamped before the
    // cast: a maximum of 4294967295 becomes 2147483647 instead of wrapping to -1.
    box->setRange(static_cast<int>(std::clamp<int64_t>(p.minimumInt, std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max())),
                  static_cast<int>(std::clamp<int64_t>(p.maximumInt, std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max())));
    connect(box, &SpinBox::editingFinished, this, &FeatureTreeDelegate::commitAndCloseEditor);
    box->setEnabled(writable);
    return box;
}

double FeatureTreeDelegate::floatSingleStep(const KYR::kyrFeatureParameter& p)
{
    // Only a positive, finite increment lays a grid; without one the step
    // follows the range and the unit.
    if (std::isfinite(p.incrementFloat) && p.incrementFloat > 0) {
        return p.incrementFloat;
    }
    // The range is tested before the unit, so a feature in "us" with a maximum of 10 still steps
    // by 0.01, while one with a maximum of 5000 steps by 1. The float literals are widened to
    // double and so are only close to 0.01 and 0.1.
    if (p.maximumFloat <= 10) {
        return static_cast<double>(0.01f);
    }
    if (latin1(p.valueUnit).compare(QLatin1String("us"), Qt::CaseInsensitive) == 0) {
        return 1.0;
    }
    return static_cast<double>(0.1f);
}

QWidget* FeatureTreeDelegate::_doubleSliderBoxCreate(QWidget* parent, const kyrFeatureData& data,
                                                     bool writable) const
{
    const KYR::kyrFeatureParameter& p = data.parameter;
    auto* box = new DoubleSliderBox(parent, false);
    box->setKeyboardTracking(false);
    box->setSingleStep(floatSingleStep(p));
    if (isLogarithmicExposure(p)) {
        box->setRange(p.minimumFloat, p.maximumFloat, 0, 99);
    } else {
        box->setRange(p.minimumFloat, p.maximumFloat, 0, 0);
    }
    box->setSuffix(latin1(p.valueUnit));
    // Connected after step, range and suffix are set, so a value change caused by that setup
    // commits nothing. From here on each valueChanged commits and leaves the editor open, while
    // editingFinished commits and may close it.
    connect(box, &DoubleSliderBox::valueChanged, this, &FeatureTreeDelegate::onDoubleSpinValueChanged);
    connect(box, &DoubleSliderBox::editingFinished, this, &FeatureTreeDelegate::commitAndCloseEditor);
    enableBox(box, writable);
    return box;
}

QWidget* FeatureTreeDelegate::_doubleSpinBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const
{
    const KYR::kyrFeatureParameter& p = data.parameter;
    auto* box = new DoubleSpinBox(parent);
    box->setKeyboardTracking(false);
    box->setSingleStep(floatSingleStep(p));
    box->setRange(p.minimumFloat, p.maximumFloat);
    box->setminMaxVal(p.minimumFloat, p.maximumFloat);
    box->setSuffix(latin1(p.valueUnit));
    connect(box, &DoubleSpinBox::editingFinished, this, &FeatureTreeDelegate::commitAndCloseEditor);
    box->setEnabled(writable);
    return box;
}

QWidget* FeatureTreeDelegate::_comboBoxCreate(QWidget* parent, const kyrFeatureData& data, bool writable) const
{
    auto* box = new QComboBox(parent);
    box->setFrame(false);
    box->setEditable(false);
    box->addItems(data.displayNames);
    // This position in entryNames is used as an item index, so displayNames and entryNames must
    // run in the same order. An unknown value gives -1, which leaves the box with no current item.
    const int selected = entryPosition(data, bytes(data.parameter.valueString));
    // SelectedIndex remembers the entry last loaded or committed; setModelData compares with it to
    // tell a new choice from a repeated commit.
    box->setProperty("SelectedIndex", selected);
    box->setCurrentIndex(selected);
    // Must follow addItems and setCurrentIndex: both can change the current index, and with the
    // connection in place merely opening the editor would commit.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FeatureTreeDelegate::commitOnly);
    box->setEnabled(writable);
    return box;
}

QWidget* FeatureTreeDelegate::_pushButtonCreate(QWidget* parent, const kyrFeatureData&, bool writable) const
{
    auto* button = new QPushButton(parent);
    // Clicked becomes true only in onButtonClicked. A commit from another cause, such as loss of
    // focus, finds it false and does not run the command.
    button->setProperty("Clicked", false);
    button->setText("Execute");
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedWidth(85);
    button->setFixedHeight(18);
    button->setAutoDefault(true);
    connect(button, &QPushButton::clicked, this, &FeatureTreeDelegate::onButtonClicked);
    button->setEnabled(writable);
    return button;
}

// ------------------------------------------------------------------ values

void FeatureTreeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const kyrFeatureData data = _getModelUserData(index);
    const KYR::kyrFeatureParameter& p = data.parameter;
    switch (p.type) {
    case KYR::KYR_STRING_TYPE:
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // Text, IPv4 and hex editors take the model's display text as it is; the model does
            // the formatting, and setModelData must be able to parse it back.
            edit->setText(index.data(Qt::DisplayRole).toString());
            return;
        }
        break;
    case KYR::KYR_INT_TYPE:
        if (p.representation == KYR::KYR_REPRESENTATION_IPV4_ADDRESS ||
            p.representation == KYR::KYR_REPRESENTATION_HEX_NUMBER) {
            if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
                edit->setText(index.data(Qt::DisplayRole).toString());
                return;
            }
        } else if (p.representation == KYR::KYR_REPRESENTATION_MAC_ADDRESS) {
            if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
                const quint64 bits = static_cast<quint64>(data.value.toLongLong());
                QStringList groups;
                // Takes the six bytes from the highest down, each padded to two digits:
                // 0x0A1B2C3D4E5F becomes "0A-1B-2C-3D-4E-5F". Bits above the lowest 48 are not
                // shown. convertMacAddresToNumericVal is the inverse.
                for (int shift = 40; shift >= 0; shift -= 8) {
                    groups << QString("%1").arg((bits >> shift) & 0xFF, 2, 16, QChar('0')).toUpper();
                }
                edit->setText(groups.join('-'));
                return;
            }
        } else if (auto* box = qobject_cast<SliderBox*>(editor)) {
            box->setValue(data.value.toLongLong());
            return;
        }
        break;
    case KYR::KYR_FLOAT_TYPE:
        if (auto* box = qobject_cast<DoubleSliderBox*>(editor)) {
            // Loading what the camera holds is no edit: the spin box would
            // otherwise write the value back rounded to its decimals.
            const QSignalBlocker blocker(box);
            box->setValue(data.value.toDouble());
            return;
        }
        break;
    case KYR::KYR_ENUMERATION_TYPE:
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The items show display names; the value is the current entry's
            // symbolic name, so the entry is found among the entry names.
            // Following the camera is no choice of the user's: nothing is
            // committed.
            const int position = entryPosition(data, data.value.toString().toUtf8());
            // A value that matches no entry leaves both the box and SelectedIndex as they were.
            if (position >= 0) {
                const QSignalBlocker blocker(box);
                box->setCurrentIndex(position);
                box->setProperty("SelectedIndex", position);
            }
            return;
        }
        break;
    default: break;
    }
    // Reached for types without a branch above and when the editor is not of the expected class;
    // the base class then fills the widget through its user property.
    QStyledItemDelegate::setEditorData(editor, index);
}

quint64 FeatureTreeDelegate::convertMacAddresToNumericVal(const QString& text, bool* ok)
{
    // Failure is reported first, so each early return below leaves `ok` false. Callers need it,
    // because 0 is also the result for six zero groups.
    if (ok != nullptr) {
        *ok = false;
    }
    // Empty parts are kept so that "A1--C3-D4-E5-F6" still has six groups, the second counting as
    // 00. Dropping them would leave five, and the text would be refused.
    const QStringList parts = text.split('-', Qt::KeepEmptyParts);
    if (parts.size() != 6) {
        return 0;
    }
    quint64 result = 0;
    for (int i = 0; i < 6; ++i) {
        quint64 byte = 0;
        if (!parts.at(i).isEmpty()) {
            bool read = false;
            byte = parts.at(i).toULongLong(&read, 16);
            // A group over 0xFF is refused because its upper bits would spill into the byte before
            // it: "1FF" would add 1 to the neighbouring group.
            if (!read || byte > 0xFF) {
                return 0;
            }
        }
        // Group 0 is shifted by 40 bits and group 5 by 0, so "00-00-00-00-01-02" gives 0x0102,
        // which is 258.
        result += byte << (40 - 8 * i);
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return result;
}

qint64 FeatureTreeDelegate::snapToIncrement(qint64 value, qint64 minimum, qint64 maximum, qint64 increment)
{
    // Without a positive increment there is no grid.
    if (increment <= 0) {
        return value;
    }
    // Wide arithmetic: the distance from the minimum may not fit 64 bits.
    const __int128 offset = static_cast<__int128>(value) - minimum;
    // Adding half the increment before the integer division rounds to the nearest grid point. With
    // minimum 2 and increment 4, value 17 has offset 15, (15 + 2) / 4 is 4, and the result is 2 +
    // 16 = 18.
    __int128 snapped = minimum + ((offset + increment / 2) / increment) * increment;
    // Rounding up may pass the maximum; the grid point below it is the
    // nearest value the feature takes.
    if (snapped > maximum && snapped - increment >= minimum) {
        snapped -= increment;
    }
    return static_cast<qint64>(snapped);
}

void FeatureTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (editor == nullptr || model == nullptr) {
        return;
    }
    // Read afresh at each commit, so ranges, increment and entry names are the ones the model
    // holds now, not those the editor was created with.
    const kyrFeatureData data = _getModelUserData(index);
    const KYR::kyrFeatureParameter& p = data.parameter;
    QVariant value;
    switch (p.type) {
    case KYR::KYR_INT_TYPE:
        if (p.representation == KYR::KYR_REPRESENTATION_IPV4_ADDRESS) {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            const QString text = edit != nullptr ? edit->text() : QString();
            QHostAddress address;
            // A text that is no address writes nothing.
            if (!QRegExp(ipv4Pattern()).exactMatch(text) || !address.setAddress(text) ||
                address.protocol() != QAbstractSocket::IPv4Protocol) {
                return;
            }
            value = QVariant(static_cast<qlonglong>(address.toIPv4Address()));
        } else if (p.representation == KYR::KYR_REPRESENTATION_HEX_NUMBER) {
            auto* edit = qobject_cast<HexIntLineEdit*>(editor);
            if (edit == nullptr) {
                return;
            }
            QString text = edit->text();
            bool ok = false;
            qlonglong number = 0;
            // In hex mode the first two characters, the prefix, are skipped before parsing: "0xFF"
            // leaves "FF", which is 255. Otherwise the text is read as decimal. Text that does not
            // parse, or does not fit a signed 64-bit number, writes nothing.
            if (edit->isHex()) {
                number = text.mid(2).toLongLong(&ok, 16);
            } else {
                number = text.toLongLong(&ok, 10);
            }
            if (!ok) {
                return;
            }
            value = QVariant(number);
        } else if (p.representation == KYR::KYR_REPRESENTATION_MAC_ADDRESS) {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            bool ok = false;
            const quint64 number = convertMacAddresToNumericVal(edit != nullptr ? edit->text() : QString(), &ok);
            if (!ok) {
                return;
            }
            value = QVariant(static_cast<qlonglong>(number));
        } else if (auto* box = qobject_cast<SliderBox*>(editor)) {
            // The box may stop between grid points, so its value is moved to the increment grid
            // before it is written.
            value = QVariant(static_cast<qlonglong>(
                snapToIncrement(box->value(), p.minimumInt, p.maximumInt, p.incrementInt)));
        } else {
            return;
        }
        break;
    case KYR::KYR_FLOAT_TYPE: {
        auto* box = qobject_cast<DoubleSliderBox*>(editor);
        if (box == nullptr) {
            return;
        }
        const double number = box->value();
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too. A value inside the range is passed on without being moved to the increment
        // grid.
        if (!(number >= p.minimumFloat && number <= p.maximumFloat)) {
            return;
        }
        value = QVariant(number);
        break;
    }
    case KYR::KYR_STRING_TYPE: {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        if (edit == nullptr) {
            return;
        }
        value = QVariant(edit->text());
        break;
    }
    case KYR::KYR_ENUMERATION_TYPE: {
        auto* box = qobject_cast<QComboBox*>(editor);
        if (box == nullptr) {
            return;
        }
        const int current = box->currentIndex();
        // Skips a box with no selection, a choice already loaded or committed, and a position
        // beyond the known names. The middle test matters because a box that has committed through
        // its signal can be committed again when it loses focus.
        if (current < 0 || current == box->property("SelectedIndex").toInt() || current >= data.entryNames.size()) {
            return;
        }
        // Recorded before the write, so a further commit of the same choice is ignored. If the
        // model refuses, setEditorData below puts the position of the held value back.
        box->setProperty("SelectedIndex", current);
        value = QVariant(data.entryNames.at(current));
        break;
    }
    case KYR::KYR_COMMAND: {
        if (!editor->property("Clicked").toBool()) {
            return;
        }
        // Cleared before the model is called, so one click runs the command once even if another
        // commit follows.
        editor->setProperty("Clicked", false);
        value = QVariant(QString());
        break;
    }
    default: return;
    }

    if (!model->setData(index, value, Qt::EditRole)) {
        // commitAndCloseEditor reads this flag once its commitData signal returns, so clearing it
        // here is what keeps the editor open. It is cleared before setDataFailed is emitted, so a
        // slot that calls setEditorToClose has the last word. Nothing in this class sets it back
        // to true by itself.
        m_closeAfterCommit = false;
        emit const_cast<FeatureTreeDelegate*>(this)->setDataFailed();
        // The refused value gives way to what the camera holds.
        setEditorData(editor, index);
    }
}

// ------------------------------------------------------------------ commit and close

QWidget* FeatureTreeDelegate::senderEditor() const
{
    // sender() is valid only while a slot runs in response to a signal. If one of the slots below
    // is called directly, this returns null, and setModelData ignores a null editor.
    return qobject_cast<QWidget*>(sender());
}

// The setting holds for later commits of every editor of this delegate, not just the current one,
// until it is set again or a value is refused.
void FeatureTreeDelegate::setEditorToClose(bool close)
{
    m_closeAfterCommit = close;
}

// Serves the combo box, which commits as soon as the choice changes and stays open.
void FeatureTreeDelegate::commitOnly()
{
    emit commitData(senderEditor());
}

void FeatureTreeDelegate::commitAndCloseEditor()
{
    QWidget* editor = senderEditor();
    emit commitData(editor);
    // Tested after the commit, not before: the view calls setModelData while the signal is being
    // emitted, and a refusal there changes the flag.
    if (m_closeAfterCommit) {
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void FeatureTreeDelegate::onButtonClicked()
{
    QWidget* button = senderEditor();
    if (button != nullptr) {
        // Must precede commitData, because setModelData runs during that signal and drops a
        // command whose Clicked is not true.
        button->setProperty("Clicked", true);
    }
    emit commitData(button);
}

// The new value in the argument is not needed: setModelData reads it from the box. The editor
// stays open, so the user can go on adjusting while each change is written.
void FeatureTreeDelegate::onDoubleSpinValueChanged(double)
{
    emit commitData(senderEditor());
}
