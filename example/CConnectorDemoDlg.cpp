/*
 * Drives two connector controls from one window. Button handlers check the server's state flags,
 * pack their arguments into a CSerial and send a named command through Send. Answers come back as
 * the reply stream of that call, or later as events through the sink into OnClientDoCmd, which
 * decodes them and queues the widget work on the window. Both paths share the two Server records,
 * whose sites list owns the entries the panels point to. The checks expect an order: start the
 * server, load the project and connect the sites, then initialise them.
 */
#include "CConnectorDemoDlg.h"

#include "CAboutDlg.h"
#include "CDlgLog.h"
#include "CDlgSite.h"
#include "DemoPayload.h"

#include "common/JsonText.h"
#include "common/platform/MsgBoxHook.h"
#include "common/platform/TimeUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>

using connector::QjVariant;

namespace {
void Box(const std::string& text) { ShowMessageBox(text, "ConnectorDemo", MB_OK); }

// The attribute needs a declaration of its own, as GCC does not accept it in this place on a
// definition; with it the compiler checks the arguments against the format.
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    // Bounded by the buffer: a result longer than 2047 bytes is cut there and still terminated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

QString U(const char* text) { return QString::fromUtf8(text); }

// One row per server. BuildServer picks columns by position and makes object names of the numbers,
// so server 2's start button becomes "ctl1005"; a reordered column needs its index changed there
// too.
constexpr int kSiteIds[2][14] = {
    // start, monitor, port, demo, proj, browse, load, aliases, scan, init, dojob, disconnect, progress, area
    {1002, 1004, 1049, 1056, 1007, 1008, 1009, 1039, 1010, 1019, 1020, 1021, 1038, 1014},
    {1005, 1006, 1050, 1057, 1011, 1012, 1013, 1042, 1015, 1022, 1023, 1024, 1041, 1017},
};
} // namespace

CConnectorDemoDlg::CConnectorDemoDlg(const std::string& folder, connector::IConnectorCtl* control1,
                                     connector::IConnectorCtl* control2, QWidget* parent)
    : CScrollDialog(kVertical, parent), m_folder(folder)
{
    setWindowTitle("ConnectorDemo");
    // The window's own menu (there is no system menu to extend here): a
    // separator and the about box.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    m_aboutAction = new QAction(QString::fromUtf8("关于 ConnectorDemo(&A)..."), this);
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnAbout(); });
    addAction(m_aboutAction);
    m_settings.Load(m_folder);
    // Created before the sinks are attached, because OnClientDoCmd posts log lines directly and
    // not through the event queue.
    m_log = new CDlgLog(this);
    m_log->hide();

    connector::IConnectorCtl* controls[2] = {control1, control2};
    for (int i = 0; i < 2; ++i) {
        m_servers[i].index = i;
        m_servers[i].control = controls[i];
        // The sink is given the server's index, so one OnClientDoCmd serves both servers and picks
        // the record by that number. The record owns the sink, which has to outlive the control's
        // use of it.
        m_servers[i].sink = std::make_unique<CDemoEventSink>(
            i, [this](int server, const char* name, const QjVariant& data) { return OnClientDoCmd(server, name, data); });
        // A null control is allowed: the window still opens, Send then returns -1 and OnStartStop
        // reports a failed start.
        if (controls[i]) controls[i]->Advise(m_servers[i].sink.get());
    }

    auto* top = new QVBoxLayout(Content());
    auto* head = new QGridLayout;
    head->addWidget(new QLabel(U("请选择MultiPylon路径："), Content()), 0, 0);
    m_programPath = new QLineEdit(Content());
    m_programPath->setObjectName("ctl1000");
    head->addWidget(m_programPath, 0, 1);
    auto button = [&](int id, const QString& text, auto slot) {
        auto* b = new QPushButton(text, Content());
        b->setObjectName(QString("ctl%1").arg(id));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    head->addWidget(button(1001, "...", [this] { OnBrowseProgram(); }), 0, 2);
    m_logButton = button(1037, U("显示日志窗口"), [this] { OnShowLog(); });
    head->addWidget(m_logButton, 0, 3);
    head->addWidget(button(1059, "GetProjectInfo", [this] { OnGetProjectInfo(false); }), 1, 0);
    head->addWidget(button(1074, "GetProjectInfoExt", [this] { OnGetProjectInfo(true); }), 1, 1);
    head->addWidget(new QLabel(U("序列号SNC文件选择:"), Content()), 2, 0);
    m_sncPath = new QLineEdit(Content());
    m_sncPath->setObjectName("ctl1069");
    head->addWidget(m_sncPath, 2, 1);
    head->addWidget(button(1070, " ...", [this] { OnBrowseSnc(); }), 2, 2);
    m_useSnGen = new QCheckBox(U("使用序列号产生器"), Content());
    m_useSnGen->setObjectName("ctl1071");
    head->addWidget(m_useSnGen, 2, 3);
    top->addLayout(head);
    top->addWidget(BuildServer(0));
    top->addWidget(BuildServer(1));
    top->addStretch(1);

    // Filled only now, because the two BuildServer calls above create the per-server edit fields.
    m_programPath->setText(QString::fromStdString(m_settings.serverPath));
    m_servers[0].projPath->setText(QString::fromStdString(m_settings.svc1ProjPath));
    m_servers[1].projPath->setText(QString::fromStdString(m_settings.svc2ProjPath));
    m_servers[0].aliases->setText(QString::fromStdString(m_settings.svc1SitesToConnect));
    m_servers[1].aliases->setText(QString::fromStdString(m_settings.svc2SitesToConnect));
    std::string error;
    // A failure here is reported but does not keep the window from opening.
    if (!LoadCustomTags(m_folder + "/ConnectorCtlCostomTag.json", m_tags, error))
        Box("Parse ConnectorCtlCostomTag.json Failed: " + error);
    resize(1300, 900);
}

CConnectorDemoDlg::~CConnectorDemoDlg()
{
    // Runs before the controls are released, because the panels were handed the same control
    // pointers. It does nothing if the window was already closed through closeEvent or reject.
    CloseAll();
    for (Server& s : m_servers) {
        if (!s.control) continue;
        // Detached before the release, while the Server record still owns a live sink, so the
        // control is not left pointing at a destroyed one.
        s.control->Advise(nullptr);
        s.control->Release();
        s.control = nullptr;
    }
}

// Creates one server's block and keeps the widgets that handlers need later in its Server record.
// The button lambdas capture the index, and each handler looks the record up again. Content() is
// the parent of the returned box, so Qt deletes it with the window.
QWidget* CConnectorDemoDlg::BuildServer(int i)
{
    Server& s = m_servers[i];
    const int* id = kSiteIds[i];
    auto* box = new QWidget(Content());
    auto* grid = new QGridLayout(box);
    auto named = [](QWidget* w, int n) {
        w->setObjectName(QString("ctl%1").arg(n));
        return w;
    };
    auto button = [&](int n, const QString& text, auto slot) {
        auto* b = new QPushButton(text, box);
        named(b, n);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    s.startButton = button(id[0], U("启动服务器"), [this, i] { OnStartStop(i); });
    s.monitorButton = button(id[1], U("打开服务器监测"), [this, i] { OnMonitor(i); });
    // Edits to the port or the demo box count from the next start on, since OnStartStop reads both
    // just before StartServer.
    s.port = new QLineEdit(QString::number(kDefaultPort[i]), box);
    named(s.port, id[2]);
    s.demo = new QCheckBox(U("Demo模式"), box);
    named(s.demo, id[3]);
    s.projPath = new QLineEdit(box);
    named(s.projPath, id[4]);
    s.aliases = new QLineEdit(box);
    named(s.aliases, id[7]);
    s.progress = new QProgressBar(box);
    named(s.progress, id[12]);
    s.progress->setRange(0, 100);
    s.progress->setValue(0);

    grid->addWidget(new QLabel(U(i == 0 ? "服务器1" : "服务器2"), box), 0, 0);
    grid->addWidget(s.startButton, 0, 1);
    grid->addWidget(s.monitorButton, 0, 2);
    grid->addWidget(new QLabel(U("连接的服务器端口号："), box), 0, 3);
    grid->addWidget(s.port, 0, 4);
    grid->addWidget(s.demo, 0, 5);
    grid->addWidget(new QLabel(U("工程文件路径："), box), 1, 0);
    grid->addWidget(s.projPath, 1, 1, 1, 3);
    grid->addWidget(button(id[5], "...", [this, i] { OnBrowseProject(i); }), 1, 4);
    grid->addWidget(button(id[6], "LoadProject", [this, i] { OnLoadProject(i); }), 1, 5);
    grid->addWidget(new QLabel(U("请求连接的站点别名（不填表示全部）, 多个站点之间用\"|\"隔开,最后以\"|\"结束:"), box), 2,
                    0, 1, 4);
    grid->addWidget(s.aliases, 2, 4, 1, 2);
    grid->addWidget(button(id[8], "SiteScanAndConnect", [this, i] { OnScanAndConnect(i); }), 3, 0);
    grid->addWidget(button(id[9], "InitSiteEnv", [this, i] { OnInitSiteEnv(i); }), 3, 1);
    grid->addWidget(button(id[10], U("站点DoJob"), [this] { OnSiteDoJobHint(); }), 3, 2);
    grid->addWidget(button(id[11], "SiteDisconnect", [this, i] { OnSiteDisconnect(i); }), 3, 3);
    grid->addWidget(s.progress, 3, 4, 1, 2);
    if (i == 0) grid->addWidget(new QLabel(U("服务器1的站点控制："), box), 4, 0, 1, 6);
    else grid->addWidget(new QLabel(U("服务器2的站点控制："), box), 4, 0, 1, 6);
    // Stays empty until a scan has connected sites; LayoutPanels then adds one panel per site.
    s.area = new QWidget(box);
    named(s.area, id[13]);
    s.areaLayout = new QVBoxLayout(s.area);
    s.areaLayout->setContentsMargins(0, 2, 0, 0);
    s.areaLayout->setSpacing(4);
    grid->addWidget(s.area, 5, 0, 1, 6);
    return box;
}

// Lines of the window itself go out at level 0, while "Output" events pass on the level they
// carry.
void CConnectorDemoDlg::Log(const std::string& text)
{
    if (m_log) m_log->Post(0, text);
}

// Takes over the paths only. The aliases are stored by OnScanAndConnect, so an edited alias list
// is saved only once a scan has used it.
void CConnectorDemoDlg::ReadFields()
{
    m_settings.serverPath = m_programPath->text().toStdString();
    m_settings.svc1ProjPath = m_servers[0].projPath->text().toStdString();
    m_settings.svc2ProjPath = m_servers[1].projPath->text().toStdString();
}

void CConnectorDemoDlg::SaveSettings() { m_settings.Save(m_folder); }

// Returns the control's result, or -1 without a control. A null payload sends an empty variant,
// and a null reply passes no output variant to the control. The reply is converted whatever the
// result was, so callers test the result before they read from it.
long CConnectorDemoDlg::Send(Server& s, const char* name, const CSerial* payload, CSerial* reply)
{
    if (!s.control) return -1;
    QjVariant in, out;
    if (payload) in = StreamToVariant(*payload);
    const long r = s.control->ServerDoCmd(name, in, reply ? &out : nullptr);
    if (reply) VariantToStream(out, *reply);
    return r;
}

// The entry belongs to s.sites and dies in ClosePanels, so the pointer must not be kept; queued
// events look the site up afresh when they run. Null means the site is not, or no longer, in the
// list.
SiteEntry* CConnectorDemoDlg::FindSite(Server& s, const std::string& sn)
{
    for (auto& e : s.sites)
        if (e->sn == sn) return e.get();
    return nullptr;
}

// ---------------------------------------------------------------- buttons

void CConnectorDemoDlg::OnStartStop(int i)
{
    // One button starts and stops; the started flag decides which.
    Server& s = m_servers[i];
    ReadFields();
    if (s.started) {
        // The sites are disconnected before the server closes. If the close then fails, started
        // stays 1, so the next click tries to close again, but the panels are already gone.
        Disconnect(s);
        if (!s.control || s.control->CloseServer() != 0) {
            Box("服务器关闭失败");
            return;
        }
        Box("服务器关闭成功");
        s.started = 0;
        s.startButton->setText(U("启动服务器"));
        return;
    }
    const std::string program = m_programPath->text().toStdString();
    if (program.empty()) {
        Box("请先选择MultiPylon的路径");
        return;
    }
    if (!s.control) {
        Box("服务器启动失败");
        return;
    }
    // Port and demo mode are handed over before StartServer. toUInt gives 0 for text that is not a
    // number.
    s.control->SetServerPort(s.port->text().toUInt());
    s.control->SetDemo(s.demo->isChecked() ? 1 : 0);
    if (s.control->StartServer(program.c_str()) != 0) {
        Box("服务器启动失败");
        return;
    }
    Box("服务器启动成功");
    s.started = 1;
    s.startButton->setText(U("关闭服务器"));
    // Only server 1 is asked for its protocol version.
    if (i != 0) return;
    CSerial reply;
    const long r = Send(s, "GetVersion", nullptr, &reply);
    if (r != 0) {
        Log(Fmt("获取服务器协议版本失败  ErrCode:%ld", r));
        return;
    }
    try {
        uint32_t v = 0;
        reply >> v;
        // The last decimal digit is the minor version: 23 is logged as 2.3.
        Log(Fmt("当前协议版本%u.%u", v / 10, v % 10));
    } catch (const CQJException&) {
        Box("获取服务器协议版本失败");
    }
}

void CConnectorDemoDlg::OnMonitor(int i)
{
    Server& s = m_servers[i];
    s.monitor = !s.monitor;
    if (s.control) s.control->EnVerbose(s.monitor ? 1 : 0);
    // The label names what the next click will do, not the present state.
    s.monitorButton->setText(U(s.monitor ? "关闭服务器监测" : "打开服务器监测"));
}

void CConnectorDemoDlg::OnLoadProject(int i)
{
    Server& s = m_servers[i];
    ReadFields();
    if (!s.started) {
        Box("请先启动服务器");
        return;
    }
    const std::string path = s.projPath->text().toStdString();
    if (path.empty()) {
        Box("请先选择工程文件");
        return;
    }
    // Cleared before the command goes out, so GetProjectInfo and InitSiteEnv refuse until a
    // SetLoadResult event with result 0 sets it again. A click refused by the checks above leaves
    // the earlier state alone.
    s.projectLoaded = 0;
    CSerial p;
    p << path;
    // The result covers only the launch of the load; the outcome arrives later as SetLoadResult.
    if (Send(s, "LoadProject", &p, nullptr) != 0) Box("启动工程加载失败");
}

void CConnectorDemoDlg::OnScanAndConnect(int i)
{
    Server& s = m_servers[i];
    if (!s.started) {
        Box("请先开启服务器");
        return;
    }
    const std::string text = s.aliases->text().toStdString();
    (i == 0 ? m_settings.svc1SitesToConnect : m_settings.svc2SitesToConnect) = text;
    ReadFields();
    SaveSettings();
    // Drops the panels and entries of the last scan, so the list ends up with this scan's sites
    // alone, or empty if the scan fails.
    ClosePanels(s);
    // Only a name followed by a bar counts.
    CSerial p;
    bool any = false;
    // "S1|S2|S3" packs S1 and S2 and leaves out S3, which has no bar after it. Text without a bar
    // packs nothing, so any stays false and the command goes out without a payload, just as for an
    // empty field.
    for (size_t at = 0, bar; (bar = text.find('|', at)) != std::string::npos; at = bar + 1) {
        p << text.substr(at, bar - at);
        any = true;
    }
    CSerial reply;
    // The result doubles as the number of sites in the reply; a negative value is an error.
    const long n = Send(s, "SiteScanAndConnect", any ? &p : nullptr, &reply);
    if (n < 0) {
        Box("连接站点出错");
        return;
    }
    if (n == 0) {
        Box("没有站点被连接");
        return;
    }
    try {
        for (long k = 0; k < n; ++k) {
            // Each record in the reply is three strings in the order sn, model, alias. The entry
            // lives on the heap, so its address holds while the vector grows; the panels rely on
            // that.
            auto e = std::make_unique<SiteEntry>();
            e->sn = ReadDemoText(reply);
            e->model = ReadDemoText(reply);
            e->alias = ReadDemoText(reply);
            s.sites.push_back(std::move(e));
        }
    } catch (const CQJException&) {
        // A reply that breaks off discards the sites already read, so no panels appear for half a
        // list.
        s.sites.clear();
        Box("获取连接站点信息错误");
        return;
    }
    LayoutPanels(s);
}

void CConnectorDemoDlg::OnInitSiteEnv(int i)
{
    Server& s = m_servers[i];
    // The serial number settings go to server 1 only, with a project loaded and the box ticked,
    // and ahead of InitSiteEnv; if they are refused, the sites are not initialised. Without a
    // project this step is skipped and the check below gives the message.
    if (i == 0 && s.projectLoaded && m_useSnGen->isChecked()) {
        Json::Value root;
        root["SNCPath"] = m_sncPath->text().toStdString();
        root["ReInitIndex"] = 1;
        root["StartIndex"] = 1;
        root["TotalNum"] = 99999;
        root["ProgramIndex"] = 1;
        CSerial p;
        p << Json::StyledWriter().write(root);
        if (Send(s, "SetSNStrategy", &p, nullptr) != 0) {
            Box("SN产生器设置错误");
            return;
        }
    }
    if (!s.projectLoaded) {
        Box("请先加载工程");
        return;
    }
    if (s.sites.empty()) {
        Box("没有站点被连接，请先建立连接");
        return;
    }
    // Success here does not yet mean the sites are ready: the result per site comes with the
    // SetInitResult event.
    if (Send(s, "InitSiteEnv", nullptr, nullptr) != 0) Box("初始化站点工作环境失败");
}

void CConnectorDemoDlg::Disconnect(Server& s)
{
    CSerial p;
    // The payload is a one-byte count followed by the sn strings, so two sites give 2, first sn,
    // second sn.
    p << uint8_t(s.sites.size());
    for (const auto& e : s.sites) p << e->sn;
    // Only -1 is reported. The panels are closed whatever the result.
    if (Send(s, "SiteDisconnect", &p, nullptr) == -1) Box("站点断开连接失败");
    ClosePanels(s);
}

void CConnectorDemoDlg::OnSiteDisconnect(int i)
{
    Server& s = m_servers[i];
    if (!s.started) {
        Box("请先开启服务器");
        return;
    }
    Disconnect(s);
}

void CConnectorDemoDlg::OnSiteDoJobHint() { Box("请点击站点控制区域中站点的命令执行按钮"); }

void CConnectorDemoDlg::OnGetProjectInfo(bool extended)
{
    // Both project queries use server 1, whichever server is in use otherwise.
    Server& s = m_servers[0];
    if (!s.projectLoaded) {
        Box("请先执行LoadProject加载工程");
        return;
    }
    // This empties the site list too, so OnInitSiteEnv refuses until the sites have been scanned
    // again.
    ClosePanels(s);
    CSerial reply;
    if (Send(s, extended ? "GetProjectInfoExt" : "GetProjectInfo", nullptr, &reply) != 0) {
        Box("执行GetProjectInfo出现错误");
        return;
    }
    try {
        static const char* const kLines[] = {"CheckSum=0x%s", "DevName=%s", "AdpName=%s",   "ICManu=%s",
                                             "Type=%s",       "Package=%s", "Quantity=%s", "FuncMode=%s"};
        // The labels follow the order of the strings in the reply: six in the short form, eight in
        // the extended one. A new label must match the position of its string.
        for (int k = 0; k < (extended ? 8 : 6); ++k) Log(Fmt(kLines[k], ReadDemoText(reply).c_str()));
        if (!extended) return;
        uint32_t sockets = 0, mode = 0, active = 0;
        reply >> sockets >> mode >> active;
        Log(Fmt("SocketNum=%u", sockets));
        Log(Fmt("InsertionMode=0x%08X", mode));
        Log(Fmt("AdpActive=0x%08X", active));
        // The closing text is optional and is read only if the stream reports data left.
        const std::string basic = reply.GetLength() ? ReadDemoText(reply) : std::string();
        Log("BasicInfo: ");
        // Logged in pieces of 128 bytes: 300 bytes make lines of 128, 128 and 44.
        for (size_t at = 0; at < basic.size(); at += 128) Log(basic.substr(at, 128));
    } catch (const CQJException&) {
        Box("执行GetProjectInfo出现错误");
    }
}

void CConnectorDemoDlg::OnShowLog()
{
    const bool show = !m_log->isVisible();
    // Hidden, not destroyed, so Log can keep posting while the window is out of sight.
    m_log->setVisible(show);
    m_logButton->setText(U(show ? "关闭日志窗口" : "显示日志窗口"));
}

void CConnectorDemoDlg::OnBrowseProgram()
{
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(), "MultiPylon (MultiPylon*)");
    // An empty name means the user cancelled; the field and the settings then stay as they were.
    if (f.isEmpty()) return;
    m_programPath->setText(f);
    ReadFields();
    SaveSettings();
}

void CConnectorDemoDlg::OnBrowseProject(int i)
{
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(), "Belmoric Project(*.pyj)");
    if (f.isEmpty()) return;
    m_servers[i].projPath->setText(f);
    ReadFields();
    SaveSettings();
}

void CConnectorDemoDlg::OnAbout()
{
    CAboutDlg dialog(this);
    dialog.exec();
}

void CConnectorDemoDlg::OnBrowseSnc()
{
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(), "SNC(*.snc)");
    // Unlike the program and project paths, this one is not written to the settings.
    if (!f.isEmpty()) m_sncPath->setText(f);
}

// ---------------------------------------------------------------- panels

void CConnectorDemoDlg::ClosePanels(Server& s)
{
    for (auto& e : s.sites) {
        if (!e->panel) continue;
        s.areaLayout->removeWidget(e->panel);
        // The panel goes before its entry, because it was built with a raw pointer to that entry.
        // Deleting at once is covered for queued events: they search by sn and then find nothing.
        delete e->panel;
        e->panel = nullptr;
    }
    s.sites.clear();
}

void CConnectorDemoDlg::LayoutPanels(Server& s)
{
    // Expects entries without panels, as OnScanAndConnect leaves them after ClosePanels; a second
    // call on the same list would overwrite the panel pointers.
    for (auto& e : s.sites) {
        // Server 2's panels get neither the log window nor the tags.
        e->panel = new CDlgSite(e.get(), s.control, s.index == 0 ? m_log : nullptr,
                                s.index == 0 ? m_tags : std::vector<CustomTagDef>{}, s.area);
        s.areaLayout->addWidget(e->panel, 0, Qt::AlignHCenter);
        e->panel->show();
    }
}

void CConnectorDemoDlg::CloseAll()
{
    // closeEvent, reject and the destructor all come here, and one close can pass through more
    // than one of them, so only the first call does the work.
    if (m_closed) return;
    m_closed = true;
    for (Server& s : m_servers) {
        ClosePanels(s);
        // Only a started server is closed. No SiteDisconnect is sent on this path, unlike a stop
        // by the button.
        if (s.started && s.control) s.control->CloseServer();
        s.started = 0;
    }
}

void CConnectorDemoDlg::closeEvent(QCloseEvent* e)
{
    CloseAll();
    CScrollDialog::closeEvent(e);
}

// Escape reaches a dialog through reject without a close event, so the clean-up has to hang on
// both.
void CConnectorDemoDlg::reject()
{
    CloseAll();
    CScrollDialog::reject();
}

// ---------------------------------------------------------------- events

long CConnectorDemoDlg::OnClientDoCmd(int server, const char* name, const QjVariant& data)
{
    // Returns -1 if the data cannot be turned into a stream, otherwise 0, also for commands it
    // does not know. Server records and their widgets are touched only in the queued lambdas, so
    // the caller is not held up by a message box.
    CSerial in;
    try {
        VariantToStream(data, in);
    } catch (const CQJException&) {
        return -1;
    }
    const std::string cmd = name;
    // A queued call runs from the window's event loop after this method has returned. The lambdas
    // therefore capture copies, never references to the locals or the stream. Qt drops calls still
    // queued when the window is destroyed.
    auto post = [this](auto fn) { QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection); };
    try {
        if (cmd == "Output") {
            uint8_t level = 0;
            in >> level;
            // Read only to move past it: the fields have no names, so an unused string must still
            // be taken out before the text that follows.
            ReadDemoText(in);
            const std::string text = ReadDemoText(in);
            if (m_log) m_log->Post(level, text);
        } else if (cmd == "UIDFetched") {
            // The same event from server 2 is ignored.
            if (server == 0) Log(ReadDemoText(in));
        } else if (cmd == "SetProgress") {
            const std::string sn = ReadDemoText(in);
            uint32_t cur = 0, total = 0;
            in >> cur >> total;
            post([this, server, sn, cur, total] {
                Server& s = m_servers[server];
                // "ALL" drives the server's own bar; any other name is looked up as a site and
                // drives that site's panel.
                if (sn == "ALL") {
                    s.progress->setRange(0, 100);
                    // The product is formed in 64 bits, since cur * 100 overflows 32 bits from
                    // about 43 million on. 3 of 8 gives 37, and a total of 0 shows 0 instead of
                    // dividing by it.
                    s.progress->setValue(total ? int(uint64_t(cur) * 100 / total) : 0);
                } else if (SiteEntry* e = FindSite(s, sn); e && e->panel) {
                    e->panel->SetProgress(cur, total);
                }
            });
        } else if (cmd == "SetStatus" || cmd == "SetJobResult") {
            const std::string sn = ReadDemoText(in);
            // SetJobResult carries one more string than SetStatus ahead of the two numbers; after
            // this step both forms read alike.
            if (cmd == "SetJobResult") ReadDemoText(in);
            uint32_t count = 0, word = 0;
            in >> count >> word;
            const bool status = cmd == "SetStatus";
            post([this, server, sn, count, word, status] {
                // Searched when the call runs, not when the event arrives, because the panels may
                // have been closed in between.
                SiteEntry* e = FindSite(m_servers[server], sn);
                if (!e || !e->panel) return;
                if (status)
                    e->panel->SetStatus(count, word);
                else
                    e->panel->SetResult(count, word);
            });
        } else if (cmd == "SetLoadResult") {
            ReadDemoText(in);
            int32_t r = 0;
            in >> r;
            post([this, server, r] {
                // Result 0 lets GetProjectInfo and InitSiteEnv through; any other value keeps them
                // blocked.
                m_servers[server].projectLoaded = r == 0 ? 1 : 0;
                Box(r == 0 ? std::string("工程加载成功") : Fmt("工程加载错误，错误码为%d", r));
            });
        } else if (cmd == "SetJobResultExt") {
            const std::string sn = ReadDemoText(in);
            ReadDemoText(in);
            uint32_t cnt = 0, st = 0, pass = 0, fail = 0;
            in >> cnt >> st >> pass >> fail;
            Log(Fmt("Site:%s, AdpCnt:%u, AdpStatus:0x%04X, PASSCntTotal:%u, FailCntTotal:%u", sn.c_str(), cnt, st, pass,
                    fail));
        } else if (cmd == "StatusChange") {
            if (server != 0) return 0;
            const std::string text = ReadDemoText(in);
            Json::Value root;
            // Text that is not a JSON object is ignored. Below, a missing key reads as null and
            // fails its type test, so it is logged as empty text or 0.
            if (ParseJsonText(text.data(), text.size(), root) && root.isObject()) {
                Log(Fmt("%s StatusChange", root["SiteSN"].isString() ? root["SiteSN"].asCString() : ""));
                if (root["SKTStatus"].isArray())
                    for (const Json::Value& e : root["SKTStatus"])
                        if (e.isObject())
                            Log(Fmt("SKT%d : %s", e["SKT"].isInt() ? e["SKT"].asInt() : 0,
                                    e["Status"].isString() ? e["Status"].asCString() : ""));
            }
        } else if (cmd == "SetInitResult") {
            // A one-byte count comes first, then that many pairs of sn and result.
            uint8_t n = 0;
            in >> n;
            std::vector<std::pair<std::string, int32_t>> results;
            for (int k = 0; k < n; ++k) {
                const std::string sn = ReadDemoText(in);
                int32_t r = 0;
                in >> r;
                results.emplace_back(sn, r);
            }
            post([this, server, results] {
                std::string failed;
                for (const auto& [sn, r] : results) {
                    // A site that has left the list is skipped here, but a failure of it is still
                    // named in the message. One box sums up all the sites.
                    if (SiteEntry* e = FindSite(m_servers[server], sn)) e->initialised = r == 0 ? 1 : 0;
                    if (r != 0) failed += sn + " ";
                }
                Box(failed.empty() ? std::string("所有站点初始工作环境成功") : failed + "初始化工作环境失败");
            });
        } else if (cmd == "DoCustom") {
            const std::string sn = ReadDemoText(in);
            uint32_t tag = 0, size = 0;
            in >> tag >> size;
            // Checked before the copy, so the range built from GetData stays within the stream's
            // data; an oversized claim drops the event.
            if (size > in.GetLength()) return 0;
            std::vector<uint8_t> bytes(in.GetData(), in.GetData() + size);
            // Answers to this tag are dropped without a log line, even if m_tags lists the same
            // number.
            if (tag == 0x10000002) return 0;
            if (tag == 0x20000300) {
                post([this, bytes, sn] { ShowUID(bytes, sn); });
            } else if (tag == 0x20000800) {
                post([this, bytes] { ShowMargin(bytes); });
            } else {
                // The definition is copied into the lambda. The loop does not stop at a match, so
                // two definitions with one TagID each write a file.
                for (const CustomTagDef& d : m_tags)
                    if (d.TagID == tag) post([this, d, bytes] { SaveTagAnswer(d, bytes); });
            }
        }
    } catch (const CQJException&) {
        // A message that breaks off is dropped whole, since each branch reads its fields before it
        // acts on them.
        return 0;
    }
    return 0;
}

void CConnectorDemoDlg::ShowUID(std::vector<uint8_t> data, const std::string& sn)
{
    m_uidSite = sn;
    CSerial in(data.data(), uint32_t(data.size()));
    try {
        uint16_t n = 0, total = 0;
        in >> n >> total;
        if (n == 0) {
            Box("获取UID错误");
            return;
        }
        // The socket shown is the first ticked box of the UID site's panel.
        int socket = 1;
        // Without a panel or a ticked box the number stays 1.
        if (SiteEntry* e = FindSite(m_servers[0], m_uidSite); e && e->panel && e->panel->FirstTicked())
            socket = e->panel->FirstTicked();
        // n is the length of one UID and total that of all together: 48 bytes at 12 each make 4. A
        // remainder is not shown, and the check for 0 above protects this division.
        const int count = total / n;
        Log("==============各个座子UID信息开始==============");
        Log(Fmt("有%d个座子的UID被获取", count));
        std::vector<uint8_t> uid(n);
        for (int k = 0; k < count; ++k) {
            in.SerialOutBuff(n, uid.data());
            std::string hex;
            for (uint8_t b : uid) hex += Fmt("%02X", b);
            Log(Fmt("SKT%d UID:%s (h)", socket, hex.c_str()));
        }
        Log("==============各个座子UID信息结束==============");
    } catch (const CQJException&) {
        Box("获取UID出现异常");
    }
}

void CConnectorDemoDlg::ShowMargin(std::vector<uint8_t> data)
{
    CSerial in(data.data(), uint32_t(data.size()));
    try {
        uint32_t err = 0;
        in >> err;
        // With an error code set, the rest of the data is not read.
        if (err != 0) {
            Log(Fmt("获取Margin值失败，错误码为0x%08X", err));
            return;
        }
        uint16_t ee0 = 0, ee1 = 0, l0[16], l1[16];
        in >> ee0 >> ee1;
        // The sixteen levels of the first list come in one run before those of the second, so the
        // two loops cannot be merged. Both arrays are full before they are logged, as a short
        // stream throws first.
        for (uint16_t& v : l0) in >> v;
        for (uint16_t& v : l1) in >> v;
        Log("=============Margin Test 信息开始==============");
        Log(Fmt("ErrCode:0x%08X, DeviceEE0:0x%04X,DeviceEE1:0x%04X", 0u, ee0, ee1));
        for (int k = 0; k < 16; ++k)
            Log(Fmt("EE0MarginLevelMv[%02d]:%-5d, EE1MarginLevelMv[%02d]:%-5d", k, l0[k], k, l1[k]));
        Log("==============Margin Test 信息结束=====================");
    } catch (const CQJException&) {
        Log("获取Margin值失败");
    }
}

void CConnectorDemoDlg::SaveTagAnswer(const CustomTagDef& tag, const std::vector<uint8_t>& data)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    // The name comes from a file: it names a file in the folder, never
    // another folder.
    std::string name = tag.TagName;
    // A name such as "a/b" becomes "a_b".
    for (char& c : name)
        if (c == '/') c = '_';
    // The time keeps successive answers to one tag apart and is not zero-padded: 9:05:07 and 30 ms
    // gives [9_5_7.30]. The subfolder is not created here, so if it is absent the open fails and
    // the log says so.
    const std::string path = Fmt("%s/ConnectorCtlCustomTagTest/%s_0x%08X_RespData_[%d_%d_%d.%d].bin", m_folder.c_str(),
                                 name.c_str(), tag.TagID, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        Log(Fmt("创建Tag返回结果文件失败,文件:%s", path.c_str()));
        return;
    }
    // An empty answer still leaves a file, of 0 bytes.
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    Log(Fmt("Tag[0x%08X]返回0x%X字节,数据保存到文件:%s", tag.TagID, unsigned(data.size()), path.c_str()));
}
