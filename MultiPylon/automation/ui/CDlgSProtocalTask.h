// "SProtocal Task Setting": the operator describes the handler task before
// the automation application is connected (Command2: pass lot, data files,
// one position; Command3: a task file and start positions), may keep it in
// or take it from a handler task file, and OK gives the task command text.
#pragma once

#include "automation/HandlerTaskFile.h"
#include "common/CMultiCfg.h"
#include "ui/CDialog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CLogMsg;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CDlgSProtocalTask : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kSavePass = "Save File Pass";
    static constexpr const char* kSaveFail = "Save File Fail";
    static constexpr const char* kLoadPass = "Load Task Setting Pass";
    static constexpr const char* kLoadFail = "Load Task Setting Fail";
    static constexpr const char* kNotUnsigned = "Please enter a positive integer.";
    static constexpr const char* kTaskFilter = "HandlerTask(*.htask)";

    explicit CDlgSProtocalTask(QWidget* parent = nullptr);

    // True when the machine type is one of those that need task data (exact match).
    static bool IsNeedTransTaskDataMachType(const SProtocalCfg& cfg);

    void SetLogger(CLogMsg* log) { m_log = log; }
    // The task command text of the values taken on OK.
    CString GetTaskCommand() const { return m_task.GetTaskCommand(); }
    const HandlerTaskFile& Task() const { return m_task; }
    int Command() const { return m_task.command; }
    const QString& TaskFileExt() const { return m_ext; }

    // The file questions of the dialog (tests answer them): save or open,
    // the filter ("Name(*.ext);;..."); an empty answer is a cancel.
    std::function<QString(bool save, const QString& filter)> pickFile;

    void EnableCommandGroups(int command);
    // The browse buttons: the data files keep their title, the task file its path.
    void OnBrowseAdapter();
    void OnBrowseTray();
    void OnBrowseTape();
    void OnBrowseTaskPath();
    void SaveTaskFile();
    void LoadTaskFile();
    // Loads a task file's text into the dialog: 0, or -1 (nothing changed)
    // when it is not a task file.
    int ParseTaskFile(const CString& text);
    void OnTaskOK();

private:
    void LoadTaskDefaults();
    void SaveTaskDefaults();
    void LogTaskSetting();
    void OnCommandChanged(int index);
    void SelectCommand(int command);
    // Controls -> task. With report, a field that is not an unsigned number
    // is named to the operator and false comes back; without, it keeps the
    // task's value.
    bool ReadControls(bool report);
    void ShowValues();
    QString BrowseTitle(const QString& filter);
    QLineEdit* UnsignedEdit(const char* id);
    std::vector<std::pair<QLineEdit*, uint32_t HandlerTaskFile::*>> NumberEdits() const;

    CLogMsg* m_log = nullptr;
    HandlerTaskFile m_task;
    QString m_ext = "tsk";
    QComboBox* m_combo;
    QLineEdit* m_lot;
    QLineEdit* m_adapter;
    QLineEdit* m_tray;
    QLineEdit* m_tape;
    QLineEdit* m_x;
    QLineEdit* m_y;
    QCheckBox* m_tapeIn;
    QPushButton* m_browseAdapter;
    QPushButton* m_browseTray;
    QPushButton* m_browseTape;
    QLineEdit* m_lot3;
    QLineEdit* m_taskPath;
    QPushButton* m_browseTaskPath;
    QCheckBox* m_supplySet;
    QCheckBox* m_okSet;
    QCheckBox* m_ngSet;
    QLineEdit* m_supplyX;
    QLineEdit* m_supplyY;
    QLineEdit* m_okX;
    QLineEdit* m_okY;
    QLineEdit* m_ngX;
    QLineEdit* m_ngY;
    QLineEdit* m_reelStart;
};
