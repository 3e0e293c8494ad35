// ConnectorDemo's windows against two demo servers of the real program
// (offscreen), and its settings and custom-tag files.
#include "example/CAboutDlg.h"
#include "example/CConnectorDemoDlg.h"
#include "example/CConnectorLibrary.h"
#include "example/CDlgLog.h"
#include "example/CDlgSite.h"
#include "example/CustomTagFile.h"
#include "example/DemoSettings.h"

#include "support/FreePorts.h"
#include "support/ProgramFolderCopy.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Reuses an application object that already exists, since Qt allows one per process; the object is
// never deleted.
QApplication& App()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "connectordemo_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return *app;
}

// The fallback is relative to the working directory, so without MP_BIN_DIR the tests must start in
// a folder beside bin.
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// The text with its terminating zero, the form texts have in the callback payloads.
std::vector<uint8_t> S(const std::string& s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
// Little-endian: 0x30000001 becomes 01 00 00 30.
std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Runs the event loop for at least ms milliseconds, so that queued calls are delivered before a
// test looks at their effect.
void Pump(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) App().processEvents(QEventLoop::AllEvents, 10);
}

// Finds a child by object name, so id 1000 looks for "ctl1000"; null when no child has both that
// name and the type W.
template <class W> W* Ctl(QWidget* parent, int id) { return parent->findChild<W*>(QString("ctl%1").arg(id)); }

// A program folder of the real program in demo mode (3 sites of 4 sockets).
bool MakeDemoFolder(const fs::path& dir)
{
    std::error_code ec;
    const fs::path bin = fs::absolute(BinDir());
    // A hard link avoids copying the program but cannot cross file systems, so a copy is the
    // fallback; the copy overwrites ec, and the next check judges the final outcome.
    fs::create_hard_link(bin / "MultiPylon", dir / "MultiPylon", ec);
    if (ec) fs::copy_file(bin / "MultiPylon", dir / "MultiPylon", ec);
    if (ec) return false;
    if (!support::CopyProgramEntry(bin.string(), dir.string(), "data")) return false;
    fs::create_symlink(bin / "DataPane.so", dir / "DataPane.so", ec);
    fs::create_directory(dir / "log", ec);
    fs::create_directory(dir / "buf", ec);
    std::ofstream(dir / "MultiCfg.ini") << "[DevScan]\nScanUSB=0\nScanNET=0\n[OCX]\nWindowEn=0\nPrintLogEn=0\n"
                                        << "[Buffer]\nBuffPath=" << (dir / "buf").string() << "\n[Log]\nLogPath="
                                        << (dir / "log").string() << "\n";
    // The scan of the second server later expects exactly these three sites.
    std::ofstream(dir / "data" / "DemoCfg.ini") << "[Demo]\nSiteNum=3\nSocketNumPerSite=4\nDelay=0\n";
    return true;
}

// Compares whole texts; a box that merely contains the wanted text does not count.
bool HasText(const support::MsgBoxRecorder& boxes, const std::string& text)
{
    for (const std::string& t : boxes.Texts())
        if (t == text) return true;
    return false;
}

// Runs the whole path with real processes: start both servers, connect sites, read and write a
// panel's adapter mask, deliver a callback, then stop one server by its button handler and the
// other by closing the window.
TEST(ConnectorDemo, TwoDemoServers)
{
    App();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    support::MsgBoxRecorder boxes;
    support::TempDir server{"demosrv"}, demo{"demoprog"};
    ASSERT_TRUE(MakeDemoFolder(server.path));
    CConnectorLibrary lib;
    ASSERT_TRUE(lib.Load(BinDir() + "/ConnectorCtl.so")) << lib.Error();
    CConnectorDemoDlg dlg(demo.str(), lib.Create(), lib.Create());
    Ctl<QLineEdit>(&dlg, 1000)->setText(QString::fromStdString(server / "MultiPylon"));
    Ctl<QLineEdit>(&dlg, 1049)->setText(QString::number(support::FreePortRun()));
    int port2 = 0;
    // Neither server is listening yet, so the first port may be offered again; ask until the two
    // differ.
    do port2 = support::FreePortRun();
    while (port2 == Ctl<QLineEdit>(&dlg, 1049)->text().toInt());
    Ctl<QLineEdit>(&dlg, 1050)->setText(QString::number(port2));
    Ctl<QCheckBox>(&dlg, 1056)->setChecked(true);
    Ctl<QCheckBox>(&dlg, 1057)->setChecked(true);
    dlg.OnStartStop(0);
    dlg.OnStartStop(1);
    // Fatal assertions, as everything below needs running servers; the recorded boxes are printed
    // to show why a start failed.
    ASSERT_EQ(dlg.Started(0), 1) << testing::PrintToString(boxes.Texts());
    ASSERT_EQ(dlg.Started(1), 1);

    // Only names followed by a bar are asked for.
    Ctl<QLineEdit>(&dlg, 1039)->setText("Site01|Site02");
    dlg.OnScanAndConnect(0);
    // "Site02" has no bar after it, so only Site01 is connected although the server has three
    // sites.
    ASSERT_EQ(dlg.Sites(0).size(), 1u);
    EXPECT_EQ(dlg.Sites(0)[0]->alias, "Site01");
    ASSERT_TRUE(dlg.Sites(0)[0]->panel);
    // The test enters no names for the second server, and all of its sites are connected.
    dlg.OnScanAndConnect(1);
    EXPECT_EQ(dlg.Sites(1).size(), 3u);
    // A fresh object reads the file, which proves the scan saved the text, and saved it as typed,
    // with the name that was not asked for.
    DemoSettings saved;
    saved.Load(demo.str());
    EXPECT_EQ(saved.svc1SitesToConnect, "Site01|Site02");

    CDlgSite* panel = dlg.Sites(0)[0]->panel;
    panel->SetAdapterMask(0x05);
    panel->OnSetAdapterEn();
    // Overwrites the boxes with a different mask, so that 0x05 can only come back from the server.
    // Bits 0 and 2 are then the boxes 1027 and 1029.
    panel->SetAdapterMask(0xF0);
    panel->OnGetAdapterEn();
    EXPECT_EQ(panel->AdapterMask(), 0x05u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Ctl<QCheckBox>(panel, 1027 + i)->isChecked(), i == 0 || i == 2) << i;

    // Callbacks reach the windows through the queue.
    const std::string sn2 = dlg.Sites(1)[1]->sn, sn3 = dlg.Sites(1)[2]->sn;
    // The payload is a count byte, then for each site its zero-terminated sn and a 32-bit result.
    // Result 0 marks the site as initialised; 7 and 9 are failures that must be named together in
    // one box.
    std::vector<uint8_t> init{3};
    for (const auto& [sn, r] : std::vector<std::pair<std::string, uint32_t>>{
             {dlg.Sites(1)[0]->sn, 0}, {sn2, 7}, {sn3, 9}}) {
        auto b = S(sn);
        init.insert(init.end(), b.begin(), b.end());
        auto w = U32(r);
        init.insert(init.end(), w.begin(), w.end());
    }
    connector::QjVariant in = connector::QjVariant::Bytes(init.data(), init.size()), out;
    // Starts at a value the call must replace, so a code left untouched cannot pass for 0.
    long code = -5;
    dlg.Sink(1).ClientDoCmd("SetInitResult", &in, &code, &out);
    EXPECT_EQ(code, 0);
    // The sink has already answered; the box and the initialised flags follow only when the queue
    // is run.
    Pump();
    EXPECT_TRUE(HasText(boxes, sn2 + " " + sn3 + " 初始化工作环境失败")) << testing::PrintToString(boxes.Texts());
    EXPECT_EQ(dlg.Sites(1)[0]->initialised, 1);
    EXPECT_EQ(dlg.Sites(1)[1]->initialised, 0);

    // Stopping a server closes its panels.
    dlg.OnStartStop(1);
    EXPECT_EQ(dlg.Started(1), 0);
    EXPECT_TRUE(dlg.Sites(1).empty());
    // The first server is still running here, and closing the window has to stop it.
    dlg.close();
    EXPECT_EQ(dlg.Started(0), 0);
}

// Feeds answers straight into the sink, so no control or server is needed, and checks the files
// and log lines they lead to.
TEST(ConnectorDemo, CustomTagsAndAnswers)
{
    App();
    support::MsgBoxRecorder boxes;
    support::TempDir demo{"demotags"};
    // The first two definitions are the same tag written with and without 0x; the third has a name
    // that would lead out of the folder if used as a path.
    demo.File("ConnectorCtlCostomTag.json", R"({"TagDefine":[{"TagName":"ReadOTP","TagID":"0x30000001"},)"
                                             R"({"TagName":"ReadOTP","TagID":"30000001"},)"
                                             R"({"TagName":"../Up","TagID":"0x30000002"}]})");
    std::filesystem::create_directory(demo.path / "ConnectorCtlCustomTagTest");
    CConnectorDemoDlg dlg(demo.str(), nullptr, nullptr);
    ASSERT_EQ(dlg.CustomTags().size(), 3u);
    EXPECT_EQ(dlg.CustomTags()[1].TagID, 0x30000001u);

    // Pumps before returning, so the files and log lines of an answer exist when the caller checks
    // them.
    auto fire = [&](const std::vector<uint8_t>& data) {
        connector::QjVariant in = connector::QjVariant::Bytes(data.data(), data.size()), out;
        long code = -5;
        dlg.Sink(0).ClientDoCmd("DoCustom", &in, &code, &out);
        Pump();
        return code;
    };
    // Builds sn, tag, data length and data. For tag 0x30000001 with {1, 2, 3} that is 4 + 4 + 4 +
    // 3 = 15 bytes, the length field being 03 00 00 00.
    auto custom = [&](uint32_t tag, const std::vector<uint8_t>& d) {
        std::vector<uint8_t> p = S("SN1");
        for (auto part : {U32(tag), U32(uint32_t(d.size())), d}) p.insert(p.end(), part.begin(), part.end());
        return p;
    };
    // Two definitions of one tag: two files; a tag without one: none.
    EXPECT_EQ(fire(custom(0x30000001, {1, 2, 3})), 0);
    EXPECT_EQ(fire(custom(0x30000009, {1})), 0);
    EXPECT_EQ(fire(custom(0x30000002, {4})), 0);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(demo.path / "ConnectorCtlCustomTagTest")) {
        ++files;
        EXPECT_EQ(e.path().filename().string().find("0x30000009"), std::string::npos);
    }
    // Both definitions write (within one millisecond into the same file).
    EXPECT_GE(files, 2u);
    // Joins all rows into one text, so that count and contains search the whole log.
    auto logText = [&] {
        const QListWidget* list = dlg.LogWindow()->List();
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines.join("\n");
    };
    // One line for each matching definition, with the length in hex.
    EXPECT_EQ(logText().count(QString::fromUtf8("Tag[0x30000001]返回0x3字节")), 2) << logText().toStdString();
    // A tag name never leaves the answer folder.
    EXPECT_TRUE(logText().contains("ConnectorCtlCustomTagTest/.._Up_0x30000002")) << logText().toStdString();

    // The UID answer: two sockets' UIDs of 2 bytes.
    EXPECT_EQ(fire(custom(0x20000300, {2, 0, 4, 0, 0xAB, 0xCD, 0x01, 0x02})), 0);
    EXPECT_TRUE(logText().contains("SKT1 UID:ABCD (h)")) << logText().toStdString();
    EXPECT_TRUE(logText().contains("SKT1 UID:0102 (h)"));
    EXPECT_TRUE(logText().contains(QString::fromUtf8("有2个座子的UID被获取")));

    // A file whose TagDefine is an object: no tags and no message.
    demo.File("ConnectorCtlCostomTag.json", R"({"TagDefine":{"TagName":"x"}})");
    // The recorder keeps earlier boxes, so the checks below compare with this count instead of
    // zero.
    const size_t before = boxes.Count();
    CConnectorDemoDlg other(demo.str(), nullptr, nullptr);
    EXPECT_TRUE(other.CustomTags().empty());
    EXPECT_EQ(boxes.Count(), before);
    demo.File("ConnectorCtlCostomTag.json", "{broken");
    CConnectorDemoDlg third(demo.str(), nullptr, nullptr);
    ASSERT_EQ(boxes.Count(), before + 1);
    // rfind from position 0 tests for a prefix; the parser's own message follows it and is left
    // open.
    EXPECT_EQ(boxes.Texts().back().rfind("Parse ConnectorCtlCostomTag.json Failed: ", 0), 0u);
}

TEST(ConnectorDemo, PanelWithoutServer)
{
    App();
    support::MsgBoxRecorder boxes;
    // Declared before the panel, so it outlives the panel that holds its address.
    SiteEntry site{"SN9", "ZT4100", "Site09", 0, nullptr};
    CDlgSite panel(&site, nullptr, nullptr, {});
    EXPECT_EQ(panel.AdapterMask(), 0x1u);   // a ZT4100 ticks box 1
    panel.OnGetAdapterEn();
    // Without a control the read ends in a parameter error box.
    EXPECT_EQ(boxes.Texts().back(), "参数错误");
    panel.SetStatus(8, 0x1B);
    // The second value is shown as eight hex digits, padded with zeros.
    EXPECT_EQ(Ctl<QLineEdit>(&panel, 1017)->text(), "0000001B");
    EXPECT_EQ(Ctl<QComboBox>(&panel, 1026)->count(), 7);
}

// In a host with a screen the control's about box is a window of its own,
// modal on the host's GUI thread.
TEST(ConnectorDemo, TheControlsAboutBoxIsAWindow)
{
    App();
    CConnectorLibrary library;
    ASSERT_TRUE(library.Load(BinDir() + "/ConnectorCtl.so")) << library.Error();
    connector::IConnectorCtl* control = library.Create();
    ASSERT_TRUE(control);
    // Static, because a lambda without captures can still write it; cleared first, since it keeps
    // its value when the test is repeated.
    static QString title;
    title.clear();
    // Must be queued before AboutBox, which blocks until the box closes. The timer fires inside
    // the modal loop, reads the title and accepts the dialog; set up afterwards, it would never
    // run.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "AboutConnectorCtl" && w->isVisible()) {
                title = w->windowTitle();
                if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
            }
    });
    control->AboutBox();
    EXPECT_EQ(title, QString::fromUtf8("关于 ConnectorCtl Control"));
    // Released while library still exists, as the control's code lives in that shared object.
    control->Release();
}

// The window's menu ends with a separator and the about entry, which opens
// the about box modally.
TEST(ConnectorDemo, AboutBoxFromTheWindowMenu)
{
    App();
    support::TempDir dir("demo_about");
    CConnectorDemoDlg dialog(dir.str(), nullptr, nullptr);
    const QList<QAction*> actions = dialog.actions();
    // Fatal, because the next line indexes the last but one action.
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back(), dialog.AboutAction());
    EXPECT_EQ(actions.back()->text(), QString::fromUtf8("关于 ConnectorDemo(&A)..."));
    static QString title, line;
    title.clear();
    line.clear();
    // Queued before the trigger for the same reason as in the control's test: the modal box blocks
    // until this closes it.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* about = qobject_cast<CAboutDlg*>(w)) {
                title = about->windowTitle();
                // Collects every label's text, so the version is found whichever label shows it.
                for (QLabel* l : about->findChildren<QLabel*>())
                    if (!l->text().isEmpty()) line += l->text() + "|";
                // Closes the box through its button, which also proves that the button ends the
                // dialog.
                about->OkButton()->click();
            }
    });
    actions.back()->trigger();
    EXPECT_EQ(title, QString::fromUtf8("关于 ConnectorDemo"));
    EXPECT_TRUE(line.contains(QString::fromUtf8("ConnectorDemo 1.0 版"))) << line.toStdString();
}

} // namespace
