// The panel of one connected site: its per-site commands (jobs, adapter
// enables, serial numbers, counters, error codes, unique IDs, custom tags,
// extended socket information) and the progress, state and result that the
// server's callbacks report.
#pragma once

#include "CustomTagFile.h"
#include "SiteEntry.h"

#include "common/CSerial.h"
#include "common/abi/IConnectorCtl.h"

#include <QWidget>

#include <vector>

class CDlgLog;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;

class CDlgSite : public QWidget {
    Q_OBJECT
public:
    CDlgSite(SiteEntry* site, connector::IConnectorCtl* control, CDlgLog* log, std::vector<CustomTagDef> tags,
             QWidget* parent = nullptr);

    // The callbacks' updates (queued to the panel by the main window).
    void SetProgress(uint32_t current, uint32_t total);
    void SetStatus(uint32_t count, uint32_t word);
    void SetResult(uint32_t count, uint32_t word);

    // Adapter boxes 1 to 8 as a mask (bit n - 1 for box n).
    uint32_t AdapterMask() const;
    void SetAdapterMask(uint32_t mask);
    // The first ticked box 1 to 8; none gives 0.
    int FirstTicked() const;

    void OnDoJob();
    void OnGetAdapterEn();
    void OnSetAdapterEn();
    void OnSetSN();
    void OnGetSktCounter();
    void OnGetErrCode();
    void OnGetUniqueID();
    void OnCustomCommand();
    void OnInterfaceCommand();
    void OnBrowseDataFile();

    QComboBox* CommandCombo() const { return m_command; }
    QComboBox* CustomCombo() const { return m_custom; }
    QLineEdit* DataFileEdit() const { return m_dataFile; }
    const SiteEntry* Site() const { return m_site; }

private:
    void Log(const std::string& text);
    // The command's result; -1 also when the control is missing.
    long Send(const char* name, const CSerial& payload, CSerial* reply);
    bool Ready();   // a site and a control; else "参数错误"
    CSerial CounterPayload() const;

    std::string m_lastCommand;
    CDlgLog* m_log;
    SiteEntry* m_site;
    connector::IConnectorCtl* m_control;
    std::vector<CustomTagDef> m_tags;
    QProgressBar* m_progress;
    QLineEdit* m_title;
    QComboBox* m_command;
    QLineEdit* m_status;
    QLineEdit* m_result;
    QComboBox* m_custom;
    QComboBox* m_interface;
    QLineEdit* m_dataFile;
    QCheckBox* m_adapter[8];
};
