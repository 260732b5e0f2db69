// A small dialog ("Register") that shows register values in a tree and, on
// "Update", copies the values shown into a table of 8-bit values. The tree's
// first top-level item holds one child per register; the first child of each
// register holds the value as "0x" and hexadecimal digits.
#pragma once

#include "ui_RegisterType.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QTreeWidgetItem;

class RegisterType : public QDialog, public Ui::RegisterType {
    Q_OBJECT

public:
    explicit RegisterType(QWidget* parent = nullptr);
    ~RegisterType() override;

    // One entry per register line of the tree, as of the last "Update".
    const std::vector<uint8_t>& values() const { return m_values; }

public slots:
    void update_register();
    void close_register();
    void treeWidgetDoubleClicked(QTreeWidgetItem* item, int column);

private:
    std::vector<uint8_t> m_values;
    bool m_editMark = false;
};
