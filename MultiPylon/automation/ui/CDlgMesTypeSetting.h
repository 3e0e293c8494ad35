// What the Excel MES and Dravo setting dialogs share: one layout over five
// settings of the MES record (barcode workbook, software-code workbook,
// project root folder, retry count and retry delay), each dialog with its own
// labels and its own five keys. The dialogs edit the values they are given
// and hand them back on OK; Cancel changes nothing.
#pragma once

#include "common/CMultiCfg.h"
#include "ui/CDialog.h"

#include <functional>

class QGridLayout;
class QLineEdit;
class QPushButton;

class CDlgMesTypeSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kExcelFilter = "Excel File(*.xlsx);;All Files(*.*)";
    static constexpr const char* kFolderTitle = "Please select project path";
    static constexpr const char* kNotInteger = "Please enter an integer.";

    // A chooser for the browse buttons: the button's id (1173, 1175 or
    // 1177) and the field's current text; an empty answer chooses nothing.
    // Unset, the file and folder dialogs of the platform are shown.
    using Chooser = std::function<QString(QWidget* owner, int button, const QString& current)>;
    void SetChooser(Chooser chooser) { m_choose = std::move(chooser); }

    // The five values of the record into the fields.
    void LoadSetting(const MESCfg& values);
    // The fields into the record's five values (after OK).
    void SaveSetting(MESCfg& values) const;

    void OnBrowse(int button);
    // Refuses a retry field that holds no integer; else closes with OK.
    void OnOK();
    QLineEdit* Field(int id) const;
    QPushButton* Button(int id) const;

protected:
    // The record's five members this dialog edits, and its texts.
    struct Keys {
        CString MESCfg::*barCode;
        CString MESCfg::*softCode;
        CString MESCfg::*projRoot;
        int MESCfg::*tryCount;
        int MESCfg::*delay;
    };
    struct Texts {
        const char* title;
        const char* barCode;
        const char* softCode;
        const char* projRoot;
        const char* tryCount;
        const char* delay;
        const char* ok;
    };
    CDlgMesTypeSetting(int dialogId, const Keys& keys, const Texts& texts, QWidget* parent);
    void accept() override { OnOK(); }
    // Room below the fields for a dialog's own buttons.
    QGridLayout* Grid() const { return m_grid; }

private:
    Keys m_keys;
    QGridLayout* m_grid;
    QLineEdit* m_barCode;
    QLineEdit* m_softCode;
    QLineEdit* m_projRoot;
    QLineEdit* m_tryCount;
    QLineEdit* m_delay;
    Chooser m_choose;
};
