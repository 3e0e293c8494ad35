// NumberHub's window offscreen: the log file, the start refusals and their
// messages, a second database, and the log's last 100 lines.
#include "NumberHub/ui/CNumberHubDlg.h"

#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace {

// QApplication keeps references to argc and argv for its whole life, so they are static rather
// than locals of the first call.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "numberhub_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// Creates a database with an empty SNTable, which is enough for the start tests since they check
// no numbers.
std::string MakeDb(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE SNTable(ProgramIndex INTEGER, SNT INTEGER PRIMARY KEY NOT NULL, SNLocation INTEGER, "
                 "SNLen INTEGER, UID TEXT, ProgramStatus INTEGER, ProgramStart TIME, ProgramEnd TIME, "
                 "VerifyStatus INTEGER, VerifyStart TIME, VerifyEnd TIME, VerifyPassCnt INTEGER, VerifyFailCnt INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// A temporary program folder. It creates the application first, because no widget may be built
// without one, and can leave out the log folder to provoke the log file error.
struct Folder {
    support::TempDir dir{"hubwin"};
    Folder(bool logFolder = true)
    {
        App();
        if (logFolder) std::filesystem::create_directory(dir.path / "log");
    }
    QString Path() const { return QString::fromStdString(dir.str()); }
};

TEST(NumberHubWindow, LogFileInTheLogFolder)
{
    {
        Folder f;
        support::MsgBoxRecorder boxes;
        CNumberHubDlg dlg(f.Path());
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_EQ(dlg.windowTitle(), "NumberHub");
        // The constructor alone creates the log file; nothing has been started or logged by the
        // test.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path / "log"), {}), 1);
    }
    // Without the folder the window still opens, after saying so.
    Folder f(false);
    support::MsgBoxRecorder boxes;
    CNumberHubDlg dlg(f.Path());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CNumberHubDlg::kLogFileFailed});
}

TEST(NumberHubWindow, StartRefusalsAndStart)
{
    Folder f;
    support::MsgBoxRecorder boxes;
    CNumberHubDlg dlg(f.Path());
    // Nothing is picked yet, which gives the first of the three messages expected below.
    dlg.OnStart();
    dlg.PickDatabase(QString::fromStdString(MakeDb(f.dir / "b.db")));
    dlg.PickDataFile(QString::fromStdString(f.dir.File("b.snbin", std::string(300, ' '))));
    dlg.OnStart();   // no Config.ini
    // Four threads is one below the minimum of 5, so the settings are found but refused.
    f.dir.File("Config.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =4\n");
    dlg.OnStart();
    // The recorder keeps the boxes in order, so this also shows that each start stopped at a
    // different check.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"SNBin or SNDB file are invalid, please check it",
                                                       "找不到Config.ini配置文件，请检查！",
                                                       "ThreadCnt 不能低于5！请合理配置"}));
    EXPECT_FALSE(dlg.Core().Server().IsRunning());
    // Port 0 lets the system choose a free port, so the test cannot collide with another server.
    f.dir.File("Config.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =5\n");
    dlg.OnStart();
    EXPECT_TRUE(dlg.Core().Server().IsRunning());
    // Still three: a successful start shows no box.
    EXPECT_EQ(boxes.Count(), 3u);
}

TEST(NumberHubWindow, DatabaseThatCannotOpen)
{
    Folder f;
    support::MsgBoxRecorder boxes;
    CNumberHubDlg dlg(f.Path());
    dlg.PickDatabase(QString::fromStdString(f.dir / "missing.db"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CNumberHubDlg::kOpenDbFailed});
    // Opening must not create the missing file, or a mistyped path would leave an empty database
    // behind.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "missing.db"));
}

TEST(NumberHubWindow, LogKeepsTheLastHundredLines)
{
    Folder f;
    CNumberHubDlg dlg(f.Path());
    dlg.Log()->SetTimeStamp(false);
    for (int i = 0; i < 150; ++i) dlg.Log()->log(0, "line %d", i);
    // log() only queues its lines, even on this thread; they reach the control when events are
    // processed.
    QApplication::processEvents();
    const QStringList lines = dlg.Log()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), CLogEdit::kLineLimit);
    EXPECT_EQ(lines.front(), "line 50");
    EXPECT_EQ(lines.back(), "line 149");
    dlg.Log()->SetTimeStamp(true);
    dlg.Log()->log(0, "stamped");
    QApplication::processEvents();
    // Eight digits of date, an underscore and the time, with the message directly after the
    // bracket.
    EXPECT_TRUE(dlg.Log()->toPlainText().split('\n').back().contains(QRegularExpression("^\\[\\d{8}_\\d\\d:\\d\\d:\\d\\d\\]stamped$")));
}

} // namespace
