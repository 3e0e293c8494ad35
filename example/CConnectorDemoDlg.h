// ConnectorDemo's main window: two connector controls, one per server, so
// that two MultiPylon processes run side by side; per server the buttons
// that start and stop it, open its monitor console, load a project,
// connect, initialise and disconnect sites and read project information;
// one panel per connected site. The servers' callbacks arrive on the
// controls' dispatch threads and reach the windows only through queued
// calls.
#pragma once

#include "CDemoEventSink.h"
#include "CScrollDialog.h"
#include "CustomTagFile.h"
#include "DemoSettings.h"
#include "SiteEntry.h"

#include "common/CSerial.h"
#include "common/abi/IConnectorCtl.h"

#include <memory>
#include <string>
#include <vector>

class CDlgLog;
class QAction;
class CDlgSite;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class CConnectorDemoDlg : public CScrollDialog {
    Q_OBJECT
public:
    static constexpr uint32_t kDefaultPort[2] = {60000, 60005};

    // folder: the program folder (settings, custom tags, tag answers).
    // The controls' references are taken over (null: that server cannot
    // start).
    CConnectorDemoDlg(const std::string& folder, connector::IConnectorCtl* control1,
                      connector::IConnectorCtl* control2, QWidget* parent = nullptr);
    ~CConnectorDemoDlg() override;

    // The buttons (server 0 or 1).
    void OnStartStop(int server);
    void OnMonitor(int server);
    void OnLoadProject(int server);
    void OnScanAndConnect(int server);
    void OnInitSiteEnv(int server);
    void OnSiteDisconnect(int server);
    void OnSiteDoJobHint();
    void OnGetProjectInfo(bool extended);
    void OnShowLog();
    void OnBrowseProgram();
    void OnBrowseProject(int server);
    void OnBrowseSnc();
    // The about box (window menu "关于 ConnectorDemo(&A)..."), modal.
    void OnAbout();
    QAction* AboutAction() const { return m_aboutAction; }

    // The event of a control (any thread); the response code.
    long OnClientDoCmd(int server, const char* name, const connector::QjVariant& data);
    connector::IConnectorCtlEvents& Sink(int server) { return *m_servers[server].sink; }

    const std::vector<std::unique_ptr<SiteEntry>>& Sites(int server) const { return m_servers[server].sites; }
    int ProjectLoaded(int server) const { return m_servers[server].projectLoaded; }
    int Started(int server) const { return m_servers[server].started; }
    CDlgLog* LogWindow() const { return m_log; }
    const std::vector<CustomTagDef>& CustomTags() const { return m_tags; }
    void Log(const std::string& text);

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    struct Server {
        int index = 0;
        int projectLoaded = 0;
        int started = 0;
        int monitor = 0;
        std::vector<std::unique_ptr<SiteEntry>> sites;
        QProgressBar* progress = nullptr;
        QLineEdit* aliases = nullptr;
        connector::IConnectorCtl* control = nullptr;
        QLineEdit* projPath = nullptr;
        QLineEdit* port = nullptr;
        QCheckBox* demo = nullptr;
        QPushButton* startButton = nullptr;
        QPushButton* monitorButton = nullptr;
        QWidget* area = nullptr;
        QVBoxLayout* areaLayout = nullptr;
        std::unique_ptr<CDemoEventSink> sink;
    };

    QWidget* BuildServer(int i);
    void ReadFields();
    void SaveSettings();
    long Send(Server& s, const char* name, const CSerial* payload, CSerial* reply);
    void Disconnect(Server& s);
    void ClosePanels(Server& s);
    void LayoutPanels(Server& s);
    SiteEntry* FindSite(Server& s, const std::string& sn);
    void ShowUID(std::vector<uint8_t> data, const std::string& sn);
    void ShowMargin(std::vector<uint8_t> data);
    void SaveTagAnswer(const CustomTagDef& tag, const std::vector<uint8_t>& data);
    void CloseAll();

    std::string m_folder;
    DemoSettings m_settings;
    QLineEdit* m_programPath = nullptr;
    CDlgLog* m_log = nullptr;
    QAction* m_aboutAction = nullptr;
    QPushButton* m_logButton = nullptr;
    QLineEdit* m_sncPath = nullptr;
    QCheckBox* m_useSnGen = nullptr;
    std::string m_uidSite;
    std::vector<CustomTagDef> m_tags;
    Server m_servers[2];
    bool m_closed = false;
};
