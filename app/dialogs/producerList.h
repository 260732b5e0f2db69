// The modal dialog in which the user picks the GenTL producer files that
// discovery uses and adds or removes search folders. It edits the shared
// producer lists in place, puts them back as they were on Cancel and saves
// them to the main ini file when it goes.
#pragma once

#include "dialogs/producerListData.h"

#include "ui_producerList.h"

#include <QDialog>

#include <memory>
#include <string>

class QListWidgetItem;

class ProducerListDialog : public QDialog, public Ui::ProducerList {
    Q_OBJECT

public:
    ProducerListDialog(std::shared_ptr<ProducerListData> data, QWidget* parent);
    // Saves the producer lists.
    ~ProducerListDialog() override;

    // Fills both lists from the filtered data.
    void updateProducersToListDialog();
    // Removes the selected search folders and their producers.
    void removeSelectedPathsFromModel();

public slots:
    // Runs the dialog modally; true when it was accepted with OK. With
    // Qt::WA_DeleteOnClose the dialog is gone when this returns.
    bool showProducerListDialog();
    void onAdditionalProducerPath();
    void onUpdateDefaultProducerList(QListWidgetItem* item);
    void showProducerProperties(QListWidgetItem* item);
    bool isOnProducerIgnoreList(const std::string& fileName);

protected:
    // The folder that "Add Path" adds; empty when the user cancels.
    virtual QString chooseFolder();

private:
    std::shared_ptr<ProducerListData> producerListData;
};
