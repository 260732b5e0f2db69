#include "tools/registers/RegisterType.h"

#include <QTreeWidgetItem>

namespace {

// "0x" followed by at least one hexadecimal digit; the digits are read up to
// the first other character. Only the low bits are kept, so long numbers
// wrap instead of overflowing.
bool scanHex(const QByteArray& text, uint32_t& value)
{
    if (!text.startsWith("0x"))
        return false;
    uint32_t v = 0;
    int digits = 0;
    for (int i = 2; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = (v << 4) | static_cast<uint32_t>(d);
        ++digits;
    }
    if (digits == 0)
        return false;
    value = v;
    return true;
}

} // namespace

RegisterType::RegisterType(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(closeButton, &QPushButton::clicked, this, &RegisterType::close_register);
    connect(updateButton, &QPushButton::clicked, this, &RegisterType::update_register);
    connect(treeWidget, &QTreeWidget::itemDoubleClicked, this, &RegisterType::treeWidgetDoubleClicked);
}

RegisterType::~RegisterType() = default;

void RegisterType::update_register()
{
    QTreeWidgetItem* top = treeWidget->topLevelItem(0);
    if (top == nullptr)
        return;
    const int count = top->childCount();
    m_values.resize(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* line = top->child(i);
        const QTreeWidgetItem* valueItem = line != nullptr ? line->child(0) : nullptr;
        if (valueItem == nullptr)
            continue; // a register line without a value keeps its entry
        uint32_t value = 0;
        if (scanHex(valueItem->text(0).toLatin1(), value))
            m_values[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
    }
}

void RegisterType::treeWidgetDoubleClicked(QTreeWidgetItem* item, int)
{
    if (item != nullptr && (item->flags() & Qt::ItemIsEditable))
        m_editMark = true;
}

void RegisterType::close_register()
{
    if (m_editMark) {
        m_editMark = false;
        return;
    }
    close();
}
