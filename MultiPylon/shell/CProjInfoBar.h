// The project bar under the tool bar: what the loaded project is (file,
// chip, manufacturer, adapter, package, chip type, checksum, imported file)
// and the Project button that loads one, by the file dialog or by an MES
// loader. The load runs on the bar's worker so the window stays live while
// the file is read; the worker reaches the window only by blocking calls
// that the GUI thread serves (the refresh, the password dialog, the MES
// first-boot operation), and the GUI thread never waits for the worker.
#pragma once

#include "common/CWorkThread.h"
#include "common/platform/CString.h"
#include "ui/CFontST.h"
#include "ui/ShellMsg.h"

#include <QFrame>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

class CDlgPasswdCheck;
class CProjInfo;
class QLabel;
class QPushButton;
struct ShellContext;

class CProjInfoBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int ID_PROJECT = 1001;
    static constexpr int ID_FILE = 1002;
    static constexpr int ID_DEVICE = 1012;
    static constexpr int ID_FILESINFO = 1302;
    static constexpr int ID_PROJFILE = 1011;
    static constexpr int ID_CHIP = 1003;
    static constexpr int ID_MANUFACTURER = 1008;
    static constexpr int ID_ADAPTER = 1005;
    static constexpr int ID_PACKAGE = 1006;
    static constexpr int ID_CHIPTYPE = 1009;
    static constexpr int ID_CHECKSUM = 1007;
    static constexpr int ID_IMPORTFILE = 1010;

    CProjInfoBar(ShellContext& ctx, QWidget* parent = nullptr);
    ~CProjInfoBar() override;

    // The texts of the bar's fields for the project (all empty when none is
    // loaded); the checksum with 8 hexadecimal digits up to 0xFFFFFFFF, else 16.
    static std::map<int, CString> FieldTexts(CProjInfo& project);
    // Fills the fields from the project object; FilesInfo shown only while
    // a project is loaded. 1.
    int RefreshProject();
    // Queues the load of the path on the worker (started when it does not
    // run). 0.
    int LoadProjectAsync(const CString& path);
    void OnProjectButton();
    void OnFilesInfo();
    // The MES type's loader dialog; a resolved project is loaded.
    void RunMesLoader(bool dravo);

    // A load is asked for or running.
    bool IsLoading() const;
    QString FieldText(int id) const;
    QPushButton* ProjectButton() const { return m_project; }
    QPushButton* FilesInfoButton() const { return m_filesInfo; }
    CDlgPasswdCheck* PasswordDialog() const { return m_passwd; }
    // The folder the file dialog opens on: the last project's, else the
    // program folder's "projects", else the program folder.
    QString ProjectFolder() const;

    // Set by the main frame: the window that runs the MES first-boot
    // operation and gets 0x51F, and what it does after a load (tool bar and
    // menus follow the project).
    QObject* m_mainWindow = nullptr;
    std::function<void()> m_onLoadDone;
    // The file dialog (tests answer it): the chosen path, empty on cancel.
    std::function<QString(QWidget* owner, const QString& folder)> m_chooseFile;

signals:
    // The worker has ended a load (the load's result, 1 when declined).
    void loadEnded(int rc);

protected:
    bool event(QEvent* e) override;

private:
    static int OnWorkerMessage(const MSG& msg, void* context);
    int DoLoadProject();
    void OnLoadDone();

    ShellContext& m_ctx;
    std::map<int, QLabel*> m_fields;
    QPushButton* m_project;
    QPushButton* m_file;
    QPushButton* m_device;
    QPushButton* m_filesInfo;
    CFontST m_font;
    CDlgPasswdCheck* m_passwd;
    CWorkThread m_worker;
    CPostTargetPtr m_mailbox;

    mutable std::mutex m_loadLock;   // the paths asked for and the load count
    std::deque<CString> m_queue;
    int m_loads = 0;
    CString m_loadPath;
    QString m_lastFolder;
};
