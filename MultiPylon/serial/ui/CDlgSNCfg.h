// "Serial Number Config": the generator of the project's host chosen from
// the program's sngen folder, its start index, total, index to program and
// chip name, the generator's own settings window in a scroll view, and the
// commands Save, Query, Get SER, Load, SNDB and Exit. In user mode
// ([SNCfg] SNMode not 0) only Load and Confirm are offered.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "ui/CDialog.h"

#include <QString>
#include <QStringList>

#include <functional>

class CMultiCfg;
class CMultiChipSN;
class CSNCfgView;
class QComboBox;
class QLineEdit;
class QPushButton;

// What the dialog needs of the open project.
struct SNCfgProject {
    bool loaded = false;            // a project is open
    CString chipName;               // its chip
    bool chipSupportsSN = true;     // its driver programs serial numbers
    std::function<void()> generateDataFile;   // the project's serial-number data file, on close
};

class CDlgSNCfg : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    CDlgSNCfg(CMultiChipSN& host, CMultiCfg& cfg, SNCfgProject project, QWidget* parent = nullptr);

    // The generator names of "<program folder>/sngen/*.so", without ".so".
    static QStringList ListGenerators();

    void LoadValues();
    // The controls into the host: 1, or 0 refused (told by a box).
    int ApplyValues();
    int SaveToFile(const CString& path);
    // 0 loaded (or reset after the operator declined), -1 failed.
    int LoadFromFile(const CString& path);
    void OnSelChangeGenerator();

    void OnSave();
    void OnQuery();
    void OnGetSER();
    void OnLoad();
    void OnSNDB();
    // Exit / Confirm / the close box: applies and checks before the dialog ends.
    void reject() override;
    // Enter does nothing.
    void accept() override {}

    // The file questions (tests answer them): save or open, with the filter.
    std::function<QString(bool save, const QString& filter)> pickFile;
    // Opens a written SER file for the operator.
    std::function<void(const QString&)> openFile;

    CSNCfgView* View() const { return m_view; }

private:
    // The edits as numbers; false when one is empty or out of 1..99,999,999
    // (the index to program allows 0 here and is checked by ApplyValues).
    bool ReadControls(uint32_t& start, uint32_t& total, uint32_t& index);
    void PushValues();
    // The host asked where numbering goes on (beyond numbers on chips),
    // and the index edit set to it.
    void ShowWhereNumberingGoesOn();
    void SelectGenerator(const CString& name);
    void ResetToDisable();

    CMultiChipSN& m_host;
    CMultiCfg& m_cfg;
    SNCfgProject m_project;
    CSNCfgView* m_view;
    QComboBox* m_combo;
    QLineEdit* m_start;
    QLineEdit* m_total;
    QLineEdit* m_index;
    QLineEdit* m_chip;
    uint32_t m_startValue = 1, m_totalValue = 1, m_indexValue = 1;
    CString m_chipValue;
};
