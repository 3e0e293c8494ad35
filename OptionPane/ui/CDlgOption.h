// The "Device Option" dialog: checks before an operation, address range,
// checksum type, the operation list with the selected operation's flow and
// its page, driver parameters, and option files.
#pragma once

#include "OptionPane/COptionModel.h"
#include "common/abi/OptionParaApi.h"

#include <QDialog>

class COptDlgBase;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QGroupBox;

class CDlgOption : public QDialog {
    Q_OBJECT
public:
    explicit CDlgOption(OptDlgPara* para, QWidget* parent = nullptr);

    void OnShowOption();
    void RefreshOptions();
    void RefreshFlowList();
    void ReadOptions();
    void OnOk();
    void OnDriverParam();
    // The Save and Load buttons after their file dialogs.
    bool SaveTo(const QString& path);
    bool LoadFrom(const QString& path);

    COptionModel& Model() { return m_model; }
    COptDlgBase* CurrentPage() const { return m_page; }
    QListWidget* Operations() const { return m_ops; }
    QListWidget* Flow() const { return m_flow; }
    QComboBox* ChecksumBox() const { return m_checksum; }
    QComboBox* InsertionBox() const { return m_insertion; }
    QCheckBox* CheckIdBox() const { return m_checkId; }
    QCheckBox* PinCheckBox() const { return m_pinCheck; }
    QLineEdit* ChipEdit() const { return m_chip; }
    QLineEdit* AdapterEdit() const { return m_adapter; }
    QLineEdit* EndEdit() const { return m_end; }

private:
    void ShowPage(const QString& name);

    OptDlgPara* m_para;
    COptionModel m_model;
    COptDlgBase* m_page = nullptr;
    QCheckBox* m_checkId;
    QCheckBox* m_pinCheck;
    QCheckBox* m_masterCopy;
    QLineEdit* m_start;
    QLineEdit* m_end;
    QListWidget* m_ops;
    QListWidget* m_flow;
    QGroupBox* m_frame;
    QComboBox* m_insertion;
    QComboBox* m_checksum;
    QLineEdit* m_chip;
    QLineEdit* m_adapter;
};
