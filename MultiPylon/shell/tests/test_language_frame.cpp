// The operator's screens in Chinese ([Language] CurLang "Chinese") over two
// simulated programmers: the main window, the project file dialog's filter,
// the operation window after a finished job, the panel of a programmer lost
// in a job, and the Site Manager show no English but names, numbers and
// units. The run log stays English.
#include "devlink/CDevMng.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "progsim/ProgSim.h"
#include "project/CProjInfo.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CLogView.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonView.h"
#include "shell/CProjInfoBar.h"
#include "shell/CUiTranslator.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DemoProjectFolder.h"
#include "support/DevMngTestUtil.h"
#include "support/ShellTestSupport.h"
#include "ui/CStatusLine.h"
#include "ui/CTextProgress.h"
#include "SimulatedShell.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

using namespace shelltest;

namespace {

// What may stay English on a Chinese screen: names (of the program and its
// brand, of the programmer model, and those of the programmers, chip and
// project files the screens show, taken from their records, with what a
// programmer reports of itself), units, and the abbreviations Chinese writes
// as they are.
class AllowedEnglish {
public:
    AllowedEnglish()
    {
        for (const char* w : {"MultiPylon", "Belmoric", "PylonGang", "GANG16", "MB", "PC", "SD", "GUI"})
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
        QStringList out;
        for (const QString& w : Words(text))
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
    // Hexadecimal numbers ("0x1A2B", "DEADBEEF") are numbers.
    static bool Number(const QString& w)
    {
        static const QRegularExpression hex(R"((0x)?[0-9A-Fa-f]+)");
        return hex.match(w).capturedLength() == w.size();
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

void AddModel(QAbstractItemView* view, const QString& where, std::vector<Shown>& out)
{
    QAbstractItemModel* model = view->model();
    if (!model) return;
    for (int r = 0; r < model->rowCount() && r < 200; ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            out.push_back({where + " item", model->index(r, c).data(Qt::DisplayRole).toString()});
    for (int c = 0; c < model->columnCount(); ++c)
        out.push_back({where + " header", model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()});
}

// The texts a person sees in the window: titles, labels, buttons, group
// boxes, tabs, fields, status lines, progress texts, list and table items
// and headers, menus and tool bars. The run log's list is the log, which
// stays English, and is left out.
std::vector<Shown> VisibleTexts(QWidget* root)
{
    std::vector<Shown> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (w != root && !w->isVisibleTo(root)) continue;
        bool inLog = false;
        for (QWidget* p = w; p && !inLog; p = p->parentWidget()) inLog = qobject_cast<CLogView*>(p) != nullptr;
        if (inLog) continue;
        const QString where = QString(w->metaObject()->className()) + " " + w->objectName();
        if (w->isWindow()) out.push_back({where + " title", w->windowTitle()});
        if (auto* l = qobject_cast<QLabel*>(w)) out.push_back({where, l->text()});
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back({where, b->text()});
        else if (auto* g = qobject_cast<QGroupBox*>(w)) out.push_back({where, g->title()});
        else if (auto* s = qobject_cast<CStatusLine*>(w)) out.push_back({where, s->Text()});
        else if (auto* e = qobject_cast<QLineEdit*>(w)) out.push_back({where, e->text()});
        else if (auto* c = qobject_cast<QComboBox*>(w)) out.push_back({where, c->currentText()});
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

} // namespace

TEST(LanguageFrame, ChineseScreensShowNoEnglishButNamesNumbersAndUnits)
{
    App();
    DemoProjectFolder project("zhframe");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    std::filesystem::create_directory_symlink(BinDir() + "/data", project.path + "/data");
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(2), &error)) << error;
    // Installed before the windows are made, removed after they have gone.
    std::unique_ptr<CUiTranslator> translator;
    ASSERT_EQ(CUiTranslator::LoadForLanguage("Chinese", BinDir(), translator), 1);
    {
        SimulatedShell shell(sim);
        shell.mng.m_cfg.CurLang = "Chinese";
        ASSERT_TRUE(shell.Open(1400, 1000, 2));
        ASSERT_TRUE(shell.DownloadProject());
        CMainFrame* frame = shell.frame.get();

        AllowedEnglish allowed;
        CProjInfo& proj = GProjInfo();
        const ChipRecord& chip = proj.m_chipData.m_chip;
        for (const CString& name : {proj.m_strProjFilePath, chip.name, chip.manufacture, chip.adapter, chip.package,
                                    chip.chipType, proj.GetProjDevType()})
            allowed.AddName(name);
        for (const SiteRef& site : shell.mng.SnapshotSites(DEVLIST_CONNECTED)) {
            allowed.AddName(site->strSN);
            allowed.AddName(site->strAlias);
            allowed.AddName(site->strType);
            allowed.AddName(site->strSDStatus);
        }

        CSiteView* grid = frame->SiteView();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return grid->SiteCount() == 2 && grid->Site(0)->IsStartEnabled() && grid->Site(1)->IsStartEnabled(); },
            10000));
        QApplication::processEvents();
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
                5000);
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
            EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.answered == 1; }, 5000));
        }
        EXPECT_EQ(filters, QStringList{QString::fromUtf8("烧录器工程(*.pyj)")});

        // The operation window with a finished job.
        SendMessage(frame, WM_COMMAND, 32786);   // Program
        CDlgSiteCtl* window = frame->OperationWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000));
        CSiteView* view = window->SiteView();
        for (int p = 0; p < 2; ++p) ClickStart(view->Site(p));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Idle(window, 2) && view->Site(0)->FieldText(1074) == "8" && view->Site(1)->FieldText(1074) == "8";
            },
            30000));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return lost->IsStartEnabled() && lost->IsLinkLostShown(); }, 15000));
        ClickStart(lost);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return lost->IsStartEnabled() && lost->StatusText() == QString::fromUtf8("编程失败, 烧录器未连接"); },
            5000))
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
        EXPECT_EQ(manager.CountText(DEVLIST_CONNECTED), QString::fromUtf8("已连接:2"));
        EXPECT_TRUE(EnglishIn(&manager, allowed).isEmpty())
            << "site manager:\n" << EnglishIn(&manager, allowed).join("\n").toStdString();
        manager.OnScan();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.IsScanning() && !manager.IsBusy(); }, 10000));
        QApplication::processEvents();
        EXPECT_EQ(manager.CountText(DEVLIST_SCANNED), QString::fromUtf8("已扫描:1"));
        EXPECT_TRUE(EnglishIn(&manager, allowed).isEmpty())
            << "site manager after a scan:\n" << EnglishIn(&manager, allowed).join("\n").toStdString();
        manager.reject();
    }
}
