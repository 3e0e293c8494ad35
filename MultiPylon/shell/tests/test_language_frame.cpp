// The operator's screens in Chinese ([Language] CurLang "Chinese") over two
// simulated programmers: the main window, the project file dialog's filter,
// the operation window after a finished job, the panel of a programmer lost
// in a job, the Site Manager, and every window the program opens, with the
// windows behind them, show no English but names, numbers and units. The
// run log and the reports stay English.
#include "automation/ui/CDlgDravoProjLoader.h"
#include "automation/ui/CDlgExcelMESInfo.h"
#include "automation/ui/CDlgExcelMesProjLoader.h"
#include "automation/ui/CDlgPelkorErrReport.h"
#include "automation/ui/CDlgPelkorLogin.h"
#include "automation/ui/CDlgPelkorProductInfo.h"
#include "automation/ui/CDlgPelkorSNScan.h"
#include "automation/ui/CDlgSProtocalTask.h"
#include "common/abi/DrvParaApi.h"
#include "RmtServer/CDemoModel.h"
#include "RmtServer/ui/CDlgServerDemo.h"
#include "common/platform/DynLib.h"
#include "common/platform/WaitScale.h"
#include "devlink/CDevMng.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "devlink/ui/CDlgFWUpdate.h"
#include "devlink/ui/CDlgSDTestCtrl.h"
#include "devlink/ui/CDlgSiteUpdate.h"
#include "progsim/ProgSim.h"
#include "project/CProjInfo.h"
#include "security/ui/CDlgInput.h"
#include "security/ui/CDlgVerifyPIN.h"
#include "shell/CDlgPasswdCheck.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CLogView.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonView.h"
#include "shell/COEMBase.h"
#include "shell/CProjInfoBar.h"
#include "shell/CUiTranslator.h"
#include "site/SitePorts.h"
#include "site/CReporter.h"
#include "site/ui/CDlgNotifyInfo.h"
#include "site/ui/CDlgRunStatus.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DemoProjectFolder.h"
#include "support/DevMngTestUtil.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "ui/CStatusLine.h"
#include "ui/CTextProgress.h"
#include "SimulatedShell.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QCheckBox>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTest>
#include <QToolBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <set>

using namespace shelltest;

namespace {

// What may stay English on a Chinese screen: names (of the program and its
// brand, of the programmer model, of the protocols, MES makers and
// languages, and those of the programmers, chips, files and folders the
// screens show, taken from their records, with what a programmer reports of
// itself), values quoted for the operator to type, numbers with their
// units, and the abbreviations Chinese writes as they are.
class AllowedEnglish {
public:
    AllowedEnglish()
    {
        for (const char* w : {"MultiPylon", "Belmoric", "PylonGang", "GANG16", "Pylon", "KProtocal", "HandlerLink",
                              "SProtocal", "EProtocal", "Dravo", "Pelkor", "Excel", "English", "Command2", "Command3",
                              "tsk"})
            m_words.insert(w);
        for (const char* w : {"MB", "PC", "SD", "GUI", "ID", "IC", "IP", "MAC", "DNS", "DHCP", "FTP", "USB", "NET",
                              "FPGA", "UID", "SN", "SNC", "MES", "SVN", "MP", "HTML", "JSON", "ASCII", "YYYY",
                              "MM", "DD", "HH", "XY", "KiB", "MiB", "GiB", "ns", "us", "ms"})
            m_words.insert(w);
    }
    // Every word of the name becomes allowed ("W25Q128JVSIQ", "flash.pyj").
    void AddName(const CString& name) { AddName(QString::fromUtf8(name.GetString())); }
    void AddName(const QString& name)
    {
        for (const QString& w : Words(name)) m_words.insert(w);
    }
    // The English words of a text that are not allowed.
    QStringList English(const QString& text) const
    {
        // Quoted values ("All"), file types' patterns ("(*.pyj)"), paths,
        // serial ports and an adapter's pins.
        static const QRegularExpression names(R"("[^"]*"|\(\*\.[^)]*\)|(^|\s)/\S*|\b(COM|PD)\d+\b)");
        QString rest = text;
        rest.replace(names, " ");
        QStringList out;
        for (const QString& w : Words(rest))
            if (!m_words.count(w) && !Number(w)) out << w;
        return out;
    }

private:
    static QStringList Words(const QString& text)
    {
        static const QRegularExpression word(R"([A-Za-z0-9_]*[A-Za-z]{2}[A-Za-z0-9_]*)");
        QStringList out;
        for (auto it = word.globalMatch(text); it.hasNext();) out << it.next().captured(0);
        return out;
    }
    // Hexadecimal numbers ("0x1A2B", "DEADBEEF") are numbers, and so are
    // numbers with a unit ("256MB", "10ms").
    static bool Number(const QString& w)
    {
        static const QRegularExpression number(QRegularExpression::anchoredPattern(
            R"((0x)?[0-9A-Fa-f]+|[0-9.]+(B|KB|MB|GB|KiB|MiB|GiB|ns|us|ms|s|Hz|KHz|MHz|V|mV|mA))"));
        return number.match(w).hasMatch();
    }
    std::set<QString> m_words;
};

struct Shown {
    QString where;
    QString text;
};

void AddActions(const QList<QAction*>& actions, const QString& where, std::vector<Shown>& out, int depth = 0)
{
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible()) continue;
        out.push_back({where + " action", a->text()});
        if (a->menu() && depth < 4) AddActions(a->menu()->actions(), where, out, depth + 1);
    }
}

// The rows the view shows (a file dialog's: those of its folder).
void AddModel(QAbstractItemView* view, const QString& where, std::vector<Shown>& out)
{
    QAbstractItemModel* model = view->model();
    if (!model) return;
    const QModelIndex root = view->rootIndex();
    // The first column of a file dialog's list holds the names of the files.
    const int first = qobject_cast<QFileDialog*>(view->window()) ? 1 : 0;
    for (int r = 0; r < model->rowCount(root) && r < 200; ++r)
        for (int c = first; c < model->columnCount(root); ++c)
            out.push_back({where + " item", model->index(r, c, root).data(Qt::DisplayRole).toString()});
    for (int c = 0; c < model->columnCount(); ++c)
        out.push_back({where + " header", model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()});
}

// A label's text as it reads: a rich text without its markup.
QString PlainText(const QLabel* l)
{
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    return rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text();
}

// The texts a person sees in the window: titles, labels, buttons, group
// boxes, tabs, fields, status lines, progress texts, list and table items
// and headers, menus and tool bars. The run log's list and the report's
// text are records, which stay English, and the page of a chip's
// configuration is the chip description's own: they are left out.
std::vector<Shown> VisibleTexts(QWidget* root)
{
    std::vector<Shown> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (w != root && !w->isVisibleTo(root)) continue;
        bool record = false;
        for (QWidget* p = w; p && !record; p = p->parentWidget())
            record = qobject_cast<CLogView*>(p) != nullptr || p->objectName() == "ReportText" ||
                     qstrcmp(p->metaObject()->className(), "CCfgView") == 0;
        if (record) continue;
        const QString where = QString(w->metaObject()->className()) + " " + w->objectName();
        if (w->isWindow()) out.push_back({where + " title", w->windowTitle()});
        if (auto* l = qobject_cast<QLabel*>(w)) out.push_back({where, PlainText(l)});
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back({where, b->text()});
        else if (auto* g = qobject_cast<QGroupBox*>(w)) out.push_back({where, g->title()});
        else if (auto* s = qobject_cast<CStatusLine*>(w)) out.push_back({where, s->Text()});
        else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // What a field the operator edits holds is a value.
            if (e->isReadOnly()) out.push_back({where, e->text()});
        }
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // The list it opens shows every item.
            for (int i = 0; i < c->count(); ++i) out.push_back({where + " item", c->itemText(i)});
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) out.push_back({where, t->toPlainText()});
        else if (auto* t = qobject_cast<QTextEdit*>(w)) out.push_back({where, t->toPlainText()});
        else if (auto* p = qobject_cast<CTextProgress*>(w)) out.push_back({where, p->PercentText()});
        else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && !qobject_cast<QHeaderView*>(w))
            AddModel(v, where, out);
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i) out.push_back({where, tabs->tabText(i)});
        if (qobject_cast<QMenuBar*>(w) || qobject_cast<QToolBar*>(w)) AddActions(w->actions(), where, out);
        if (auto* t = qobject_cast<QToolButton*>(w); t && t->menu()) AddActions(t->menu()->actions(), where, out);
    }
    return out;
}

// The texts of the window with English in them, as "where: text".
QStringList EnglishIn(QWidget* root, const AllowedEnglish& allowed)
{
    QStringList bad;
    for (const Shown& s : VisibleTexts(root)) {
        const QStringList words = allowed.English(s.text);
        if (!words.isEmpty()) bad << s.where + ": " + s.text + "  [" + words.join(",") + "]";
    }
    return bad;
}

// Opens the windows as the operator does and reads each modal window that
// comes up (every page of its tab widgets), runs the steps given for its
// class (what opens the windows behind it), then closes it. What the
// windows show in English is kept as "what was opened > where: text".
class WindowWalk {
public:
    using Step = std::function<void(QWidget*)>;

    explicit WindowWalk(const AllowedEnglish& allowed) : m_allowed(allowed)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    // Steps for the windows of a class (its C++ class name), in order.
    void On(const char* className, std::vector<Step> steps) { m_steps[className] = std::move(steps); }

    // Runs `open`, which opens a window (and may wait in its loop), until the
    // walk has closed every window it opened; false when none came up or one
    // stayed open.
    bool Open(const QString& label, const std::function<void()>& open, int timeoutMs = 30000)
    {
        m_label = label;
        const int before = int(windows.size());
        m_timer.start(10);
        open();
        const bool closed =
            QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, timeoutMs * kWaitScale);
        m_timer.stop();
        return closed && int(windows.size()) > before;
    }

    QStringList windows;     // the class of every window read, in order
    QStringList english;
    QStringList stayedOpen;  // windows the operator's close did not close

private:
    struct Window {
        std::deque<Step> steps;
        int closing = 0;   // ticks since the walk asked it to close
    };
    void Tick()
    {
        // A window closed but kept (to be shown again later) is a new window then.
        for (auto i = m_open.begin(); i != m_open.end();)
            i = i->second.closing > 0 && !i->first->isVisible() ? m_open.erase(i) : std::next(i);
        QWidget* top = QApplication::activeModalWidget();
        if (!top || m_stepRunning) return;
        auto it = m_open.find(top);
        if (it == m_open.end()) {
            windows << top->metaObject()->className();
            Window& window = m_open[top];
            QObject::connect(top, &QObject::destroyed, &m_timer, [this, top] { m_open.erase(top); });
            for (QTabWidget* tabs : top->findChildren<QTabWidget*>())
                for (int i = 1; i < tabs->count(); ++i)
                    window.steps.push_back([tabs = QPointer<QTabWidget>(tabs), i](QWidget*) {
                        if (tabs) tabs->setCurrentIndex(i);
                    });
            auto own = m_steps.find(top->metaObject()->className());
            if (own != m_steps.end()) window.steps.insert(window.steps.end(), own->second.begin(), own->second.end());
            Read(top);
            return;
        }
        Window& window = it->second;
        if (!window.steps.empty()) {
            Read(top);
            // A step may open a window with its own loop: it runs outside this tick.
            const Step step = window.steps.front();
            window.steps.pop_front();
            m_stepRunning = true;
            QTimer::singleShot(0, top, [this, step, w = QPointer<QWidget>(top)] {
                m_stepRunning = false;
                if (w) step(w);
            });
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(top);
        if (window.closing++ % 50 == 0) {
            if (window.closing == 1) Read(top);
            // As the operator closes it, and closes it again when it asked
            // to be waited for (the serial-number table is still being
            // prepared on a busy machine).
            if (dialog) dialog->reject();
            else top->close();
        } else if (window.closing > 500 * kWaitScale) {
            stayedOpen << m_label + " > " + top->metaObject()->className();
            if (dialog) dialog->done(QDialog::Rejected);
            else top->hide();
        }
    }
    void Read(QWidget* top)
    {
        for (const QString& line : EnglishIn(top, m_allowed)) {
            const QString entry = m_label + " > " + line;
            if (!english.contains(entry)) english << entry;
        }
    }

    const AllowedEnglish& m_allowed;
    std::map<QString, std::vector<Step>> m_steps;
    std::map<QWidget*, Window> m_open;
    QString m_label;
    QTimer m_timer;
    bool m_stepRunning = false;
};

// The child of a window by its path of control ids ("187/1036": control
// 1036 of page 187).
template <typename T>
T* Control(QWidget* window, const QString& path)
{
    QObject* at = window;
    for (const QString& id : path.split('/')) {
        at = at ? at->findChild<QObject*>(id) : nullptr;
    }
    return qobject_cast<T*>(at);
}

// Steps of the walk: a button clicked (by its control id, or by its
// text where it has none), a menu item picked, a check box ticked as the
// operator ticks it, a combo box item chosen.
WindowWalk::Step Click(const char* path)
{
    return [path](QWidget* w) {
        auto* b = Control<QAbstractButton>(w, path);
        ASSERT_NE(b, nullptr) << w->metaObject()->className() << " has no button " << path;
        b->click();
    };
}
WindowWalk::Step Press(const char* english)
{
    return [english](QWidget* w) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->text() == CUiTranslator::Tr(english)) return b->click();
        ADD_FAILURE() << w->metaObject()->className() << " has no button " << english;
    };
}
WindowWalk::Step Trigger(const char* path)
{
    return [path](QWidget* w) {
        auto* a = Control<QAction>(w, path);
        ASSERT_NE(a, nullptr) << w->metaObject()->className() << " has no menu item " << path;
        a->trigger();
    };
}
WindowWalk::Step Tick(const char* path)
{
    return [path](QWidget* w) {
        auto* b = Control<QAbstractButton>(w, path);
        ASSERT_NE(b, nullptr) << w->metaObject()->className() << " has no check box " << path;
        if (!b->isChecked()) b->click();
    };
}
WindowWalk::Step ChooseValue(const char* path, const char* value)
{
    return [path, value](QWidget* w) {
        auto* c = Control<QComboBox>(w, path);
        ASSERT_NE(c, nullptr) << w->metaObject()->className() << " has no combo box " << path;
        const int at = c->findData(QString(value));
        ASSERT_GE(at, 0) << path << " has no " << value;
        c->setCurrentIndex(at);
    };
}
WindowWalk::Step Choose(const char* path, int index)
{
    return [path, index](QWidget* w) {
        auto* c = Control<QComboBox>(w, path);
        ASSERT_NE(c, nullptr) << w->metaObject()->className() << " has no combo box " << path;
        ASSERT_LT(index, c->count()) << path;
        c->setCurrentIndex(index);
    };
}

} // namespace

namespace {

// Two simulated programmers with the demo project downloaded, in the main
// window of a program in Chinese: the translation is installed before the
// windows are made and removed after they have gone.
class LanguageFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(m_project.Ok());
        ASSERT_FALSE(BinDir().empty());
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_project.path, "data"));
        InstallSitePorts(GDevMng(), GProjInfo());
        std::string error;
        ASSERT_TRUE(m_sim.Start(LoopbackSites(2), &error)) << error;
        ASSERT_EQ(CUiTranslator::LoadForLanguage("Chinese", BinDir(), m_translator), 1);
        m_shell = std::make_unique<SimulatedShell>(m_sim);
        m_shell->mng.m_cfg.CurLang = "Chinese";
        ASSERT_TRUE(m_shell->Open(1400, 1000, 2));
        ASSERT_TRUE(m_shell->DownloadProject());

        CProjInfo& proj = GProjInfo();
        const ChipRecord& chip = proj.m_chipData.m_chip;
        for (const CString& name : {proj.m_strProjFilePath, chip.name, chip.manufacture, chip.adapter, chip.package,
                                    chip.chipType, proj.GetProjDevType()})
            m_allowed.AddName(name);
        for (const CString& name : {chip.algoFile, chip.fpgaFile, chip.fpgaFile2}) m_allowed.AddName(name);
        std::list<BufferInfoExt> buffers;
        proj.m_dataBuffer.GetBufferInfoList(&buffers);
        for (const BufferInfoExt& b : buffers) m_allowed.AddName(b.name);
        for (const SiteRef& site : m_shell->mng.SnapshotSites(DEVLIST_CONNECTED)) {
            for (const CString* field : {&site->strSN, &site->strAlias, &site->strType, &site->strEnterMode,
                                         &site->strFwVersion, &site->strSvnVersion, &site->strBootVersion,
                                         &site->strHwVersion, &site->strPCName})
                m_allowed.AddName(*field);
        }
        AboutInfo about;
        m_shell->oem->GetAboutInfo(&about);
        m_allowed.AddName(about.webSite);
        m_allowed.AddName(about.supportMail);
        // The serial-number generators, the user's home folder in the file
        // dialogs and the chip and adapter the option dialog starts with.
        for (const auto& e : std::filesystem::directory_iterator(BinDir() + "/sngen"))
            m_allowed.AddName(QString::fromStdString(e.path().stem().string()));
        m_allowed.AddName(QDir::home().dirName());
        m_allowed.AddName(QString("MB95F636K ADP-LQFP48-MB95"));
        // The programmer's supply pins and the checksums the chip's checksum
        // plug-in names.
        m_allowed.AddName(QString("VCCR VCCE VCCP VIH VOH VCCS VCCH VCCL VPP1 VPP2"));
        m_allowed.AddName(QString("Byte Sum With Config"));
        CSiteView* grid = m_shell->frame->SiteView();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return grid->SiteCount() == 2 && grid->Site(0)->IsStartEnabled() && grid->Site(1)->IsStartEnabled(); },
            10000 * kWaitScale));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        m_shell.reset();
        m_translator.reset();
    }

    DemoProjectFolder m_project{"zhframe"};
    MsgBoxRecorder m_boxes{IDOK};
    progsim::Simulator m_sim;
    std::unique_ptr<CUiTranslator> m_translator;
    std::unique_ptr<SimulatedShell> m_shell;
    AllowedEnglish m_allowed;
};

} // namespace

TEST_F(LanguageFrame, ChineseScreensShowNoEnglishButNamesNumbersAndUnits)
{
    SimulatedShell& shell = *m_shell;
    progsim::Simulator& sim = m_sim;
    const AllowedEnglish& allowed = m_allowed;
    CMainFrame* frame = shell.frame.get();
    EXPECT_TRUE(EnglishIn(frame, allowed).isEmpty()) << "main window:\n" << EnglishIn(frame, allowed).join("\n").toStdString();
    // The run log stays English.
    CLogView* log = frame->View()->LogList();
    auto logged = [log](const char* line) {
        return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < log->count(); ++i)
                    if (log->item(i)->text().contains(line)) return true;
                return false;
            },
            5000 * kWaitScale);
    };
    EXPECT_TRUE(logged("]Download Project Pass"));

    // The Project button's file dialog offers the projects in Chinese.
    QStringList filters;
    {
        ModalAnswerer chooser([&](QWidget* top) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog) return false;
            filters = dialog->nameFilters();
            dialog->reject();
            return true;
        });
        QTest::mouseClick(frame->ProjectBar()->ProjectButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.answered == 1; }, 5000 * kWaitScale));
    }
    EXPECT_EQ(filters, QStringList{QString::fromUtf8("烧录器工程(*.pyj)")});

    // The operation window with a finished job.
    SendMessage(frame, WM_COMMAND, 32786);   // Program
    CDlgSiteCtl* window = frame->OperationWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000 * kWaitScale));
    CSiteView* view = window->SiteView();
    for (int p = 0; p < 2; ++p) ClickStart(view->Site(p));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Idle(window, 2) && view->Site(0)->FieldText(1074) == "8" && view->Site(1)->FieldText(1074) == "8";
        },
        30000 * kWaitScale));
    QApplication::processEvents();
    EXPECT_EQ(view->Site(0)->StatusText(), QString::fromUtf8("结束编程"));
    EXPECT_TRUE(logged("]End Program"));
    EXPECT_TRUE(EnglishIn(window, allowed).isEmpty()) << "operation window:\n" << EnglishIn(window, allowed).join("\n").toStdString();

    // A programmer lost in a job: its panel says so.
    CDlgSite* lost = view->Site(0);
    const SiteRef record = shell.mng.FindSite(DEVLIST_CONNECTED, lost->SiteInfo().sn);
    ASSERT_NE(record, nullptr);
    SimOf(sim, *record).DropMidCommand(1);
    ClickStart(lost);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost->IsStartEnabled() && lost->IsLinkLostShown(); }, 15000 * kWaitScale));
    ClickStart(lost);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lost->IsStartEnabled() && lost->StatusText() == QString::fromUtf8("编程失败, 烧录器未连接"); },
        5000 * kWaitScale))
        << lost->StatusText().toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(lost->title().endsWith(QString::fromUtf8("(已断开)"))) << lost->title().toStdString();
    EXPECT_TRUE(EnglishIn(lost, allowed).isEmpty()) << "detached panel:\n" << EnglishIn(lost, allowed).join("\n").toStdString();

    // The Site Manager with the lost programmer connected, then after a
    // scan that finds it again.
    CDlgDevMng manager(shell.mng, frame);
    manager.show();
    QApplication::processEvents();
    QStringList states;
    for (int r = 0; r < manager.ConnectedList()->rowCount(); ++r)
        states << manager.ConnectedList()->item(r, CDevList::ColStatus)->text();
    states.sort();
    EXPECT_EQ(states, (QStringList{QString::fromUtf8("已断开"), QString::fromUtf8("网络已连接")}))
        << states.join("|").toStdString();
    // The card's state, not the button's word.
    EXPECT_EQ(manager.ConnectedList()->item(0, CDevList::ColSDStatus)->text(), QString::fromUtf8("正常"));
    EXPECT_EQ(manager.CountText(DEVLIST_CONNECTED), QString::fromUtf8("已连接:2"));
    EXPECT_TRUE(EnglishIn(&manager, allowed).isEmpty())
        << "site manager:\n" << EnglishIn(&manager, allowed).join("\n").toStdString();
    manager.OnScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.IsScanning() && !manager.IsBusy(); }, 10000 * kWaitScale));
    QApplication::processEvents();
    EXPECT_EQ(manager.CountText(DEVLIST_SCANNED), QString::fromUtf8("已扫描:1"));
    EXPECT_TRUE(EnglishIn(&manager, allowed).isEmpty())
        << "site manager after a scan:\n" << EnglishIn(&manager, allowed).join("\n").toStdString();
    manager.reject();
}

TEST_F(LanguageFrame, EveryWindowOfTheProgramInChinese)
{
    CMainFrame* frame = m_shell->frame.get();
    ShellContext& ctx = m_shell->ctx;
    // The windows the application opens for the menus.
    ctx.openSiteManager = [frame] {
        CDlgDevMng dialog(GDevMng(), frame);
        dialog.exec();
    };
    ctx.openFirmwareUpdate = [frame] {
        CDlgFWUpdate dialog(GDevMng(), frame);
        dialog.exec();
    };
    ctx.openSDCardTest = [frame] {
        CDlgSDTestCtrl dialog(GDevMng(), frame);
        dialog.exec();
    };

    // The libraries and generators beside the program.
    for (const char* entry : {"OptionPane.so", "DrvShared.so", "sngen"})
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_project.path, entry)) << entry;

    // The chip database the option window looks the chip up in.
    WriteFile(m_project.path + "/mes/HostLink.ini",
              "[Config]\nDevType=ZT4700\nPylonPath=" + BinDir() + "/../Pylon\n");

    WindowWalk walk(m_allowed);
    // The option window with the project's chip shown: each operation's page
    // and the driver parameters.
    const ChipRecord& chip = GProjInfo().m_chipData.m_chip;
    std::vector<WindowWalk::Step> option = {[&chip](QWidget* w) {
                                                const QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
                                                ASSERT_GE(edits.size(), 2);
                                                edits[0]->setText(QString::fromUtf8(chip.name.GetString()));
                                                edits[1]->setText(QString::fromUtf8(chip.adapter.GetString()));
                                            },
                                            Press("Show Option")};
    for (int row = 1; row < 5; ++row)
        option.push_back([row](QWidget* w) {
            if (auto* ops = w->findChild<QListWidget*>(); ops && row < ops->count()) ops->setCurrentRow(row);
        });
    option.push_back(Press("Driver Param"));
    walk.On("CDlgOption", option);
    // Settings: the setting dialogs of every automation protocol and every MES type.
    std::vector<WindowWalk::Step> settings = {Tick("184/1157")};
    for (int protocol = 0; protocol < 4; ++protocol) {
        settings.push_back(Choose("184/1158", protocol));
        settings.push_back(Click("184/1159"));
    }
    settings.push_back(Tick("187/1166"));
    for (int type = 0; type < 4; ++type) {
        settings.push_back(Choose("187/1168", type));
        settings.push_back(Click("187/1036"));
    }
    walk.On("CDlgGlbSetting", settings);
    // The serial-number configuration with a generator chosen: its query,
    // save and database windows and its file dialogs.
    walk.On("CDlgSNCfg", {ChooseValue("1135", "SnPlugQrw"), Click("1147"), Click("1143"), Click("1148"), Click("1149"),
                          Click("1355"), ChooseValue("1135", "SnPlugZv"), Click("SnPlugZvSettings/4005"),
                          ChooseValue("1135", "SNStep"), ChooseValue("1135", "Disable")});
    // A file dialog is read with its folder's files listed.
    walk.On("QFileDialog", {[](QWidget* w) {
                (void)QTest::qWaitFor(
                    [w] {
                        auto* view = w->findChild<QTreeView*>("treeView");
                        return view && view->model()->rowCount(view->rootIndex()) > 0;
                    },
                    5000 * kWaitScale);
            }});
    walk.On("CDlgDevMng", {[](QWidget* w) { static_cast<CDlgDevMng*>(w)->ConnectedList()->ShowSiteInfo(0); }});
    walk.On("CDlgSiteInfo", {Click("1035"), Click("1036"), Click("1191")});
    walk.On("CDlgFWUpdate", {[](QWidget* w) {
                                 for (CDlgSiteUpdate* panel : static_cast<CDlgFWUpdate*>(w)->Panels())
                                     panel->ShowState("PASS");
                                 QApplication::processEvents();
                             },
                             [](QWidget* w) {
                                 for (QPushButton* b : w->findChildren<QPushButton*>())
                                     if (b->text() == "...") b->click();
                             }});
    walk.On("CDlgSiteCtl", {Trigger("32807"), Trigger("32815"), Trigger("32831"), Click("1026")});
    walk.On("CDlgNotifyInfo", {Click("1339")});
    // The server's window closes when the server ends.
    walk.On("CDlgServerDemo", {[](QWidget* w) { static_cast<CDlgServerDemo*>(w)->AllowClose(); }});

    auto menu = [frame](uint32_t id) { return [frame, id] { frame->RunMenuCommand(id); }; };
    // The panels are made anew after windows that may release sites.
    auto siteMenu = [frame](const char* id) {
        return [frame, id] { frame->SiteView()->Site(0)->findChild<QAction*>(id)->trigger(); };
    };

    // The configuration window of a chip that has one (the demo chip description).
    HMODULE drvShared = LoadLibrary((BinDir() + "/DrvShared.so").c_str());
    auto showConfig = drvShared ? GetProc<PFN_ShowDlgConfigContainer>(drvShared, "ShowDlgConfigContainer") : nullptr;
    ASSERT_NE(showConfig, nullptr);
    DrvPara config;
    std::memset(&config, 0, sizeof config);
    std::snprintf(config.xmlPath, sizeof config.xmlPath, "%s/../Pylon/bin/demo_cfg.xml", BinDir().c_str());
    // What a job, a load or a server run brings up.
    const std::string adapters = R"({"AdapterInfo":[{"SiteSN":"PSIM0001","SiteAlias":"Sim01","Adapters":[
        {"SKT":3,"ADPSN":"00000000000000AB","LimitCnt":1000,"CurrentCnt":700,"FailCnt":2,"MaxNotify":700}]}]})";
    CMESBase& workOrder = GProjInfo().m_mes;
    const CMultiCfg& cfg = m_shell->mng.m_cfg;

    const struct {
        const char* label;
        std::function<void()> open;
    } windows[] = {
        {"Device > Buffer", menu(32772)},
        {"Device > Option", menu(32774)},
        {"Device > Config", [&] { showConfig(&config); }},
        {"Project > Config", menu(32827)},
        {"Device > Information", menu(32787)},
        {"Utilities > Serial Number", menu(32816)},
        {"Utilities > Firmware Update", menu(32821)},
        {"Utilities > Reporter", menu(32830)},
        {"Utilities > Adapter Information", menu(32826)},
        {"Utilities > Adapter Counter", menu(32829)},
        {"Utilities > SN Setting", menu(32833)},
        {"Utilities > SDCard Test", menu(32834)},
        {"Sites > Manager", menu(32802)},
        {"Sites > Log Filter", menu(32812)},
        {"Settings", menu(32814)},
        {"Help > About", menu(57664)},
        {"Project", [frame] { frame->ProjectBar()->ProjectButton()->click(); }},
        {"FilesInfo", [frame] { frame->ProjectBar()->FilesInfoButton()->click(); }},
        {"Site > TestLoop", siteMenu("32813")},
        {"Site > GANG16", siteMenu("32822")},
        {"Program", [frame] { SendMessage(frame, WM_COMMAND, 32786); }},
        {"Project password", [&] { CDlgPasswdCheck("Verify Project Password", frame).exec(); }},
        {"Batch number", [&] { CDlgInput(frame).exec(); }},
        {"Mother-card PIN", [&] { CDlgVerifyPIN(frame).exec(); }},
        {"MES login", [&] { CDlgPelkorLogin(frame).exec(); }},
        {"MES serial number", [&] { CDlgPelkorSNScan(nullptr, nullptr, frame).exec(); }},
        {"MES product", [&] { CDlgPelkorProductInfo(nullptr, "Sim01", frame).exec(); }},
        {"MES error report", [&] { CDlgPelkorErrReport(frame).exec(); }},
        {"MES work order", [&] {
             CDlgExcelMESInfo d(frame);
             d.SetMESInfo(workOrder);
             d.exec();
         }},
        {"Dravo loader", [&] { CDlgDravoProjLoader(cfg, workOrder, frame).exec(); }},
        {"Excel MES loader", [&] { CDlgExcelMesProjLoader(cfg, workOrder, frame).exec(); }},
        {"Handler task", [&] { CDlgSProtocalTask(frame).exec(); }},
        {"Adapter notification", [&] {
             CDlgNotifyInfo d(frame);
             d.SetJson(adapters);
             d.exec();
         }},
        {"Run status", [&] {
             // Its brief form, after a chip failed.
             const SiteRef site = m_shell->mng.SnapshotSites(DEVLIST_CONNECTED).front();
             const AdapterRecord adapter[1] = {{1, 100, 0, 0, 0xAD01}};
             const uint32_t programFail[1] = {0x2074};
             CReporter::GetInstance().UpdateSite(site->strSN, programFail, adapter, 1);
             CDlgRunStatus status(&CReporter::GetInstance(), frame);
             status.Refresh(false);
             status.exec();
         }},
        {"Server demo", [&] {
             DemoCfg demo;
             CDemoModel model(demo);
             CDlgServerDemo(model, frame).exec();
         }},
    };
    for (const auto& w : windows) EXPECT_TRUE(walk.Open(w.label, w.open)) << w.label;
    FreeLibrary(drvShared);

    EXPECT_TRUE(walk.english.isEmpty()) << walk.english.join("\n").toStdString();
    EXPECT_TRUE(walk.stayedOpen.isEmpty()) << walk.stayedOpen.join("\n").toStdString();
    // The windows behind the windows came up too.
    for (const char* behind :
         {"CDlgDrvParam", "CDlgSNQuery", "CDlgSNModeSave", "CDlgGenerateSNDB", "QFileDialog", "CDlgSiteInfo",
          "CDlgSitLinkInfo", "CDlgSiteSetting", "CDlgEnvSetting", "CDlgEProtocalSetting", "CDlgHandlerLinkAutoSetting",
          "CDlgSProtocalSetting", "CDlgHostLinkSetting", "CDlgDravoSetting", "CDlgPelkorSetting", "CDlgExcelMesSetting",
          "CDlgCountdown", "CDlgAdpersOverWanrning"})
        EXPECT_TRUE(walk.windows.contains(behind)) << behind;
}
