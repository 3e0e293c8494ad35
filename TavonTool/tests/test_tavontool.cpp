// TavonTool's dialog offscreen, with its pickers and message boxes
// scripted: the settings it keeps, the ReportConfig.json it writes (against
// a golden file, the time masked), the question before overwriting, and the
// entries it refuses.
#include "TavonTool/CTavonToolDlg.h"
#include "common/platform/IniFile.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "TavonTool_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return *app;
}

class ScriptedDlg : public CTavonToolDlg {
public:
    using CTavonToolDlg::CTavonToolDlg;
    QString program, folder;
    bool ok = true;
    QStringList messages, questions;

    void Set(int id, const QString& text) { findChild<QLineEdit*>(QString("edit%1").arg(id))->setText(text); }
    QString Get(int id) { return findChild<QLineEdit*>(QString("edit%1").arg(id))->text(); }
    void Click(int id) { QTest::mouseClick(findChild<QPushButton*>(QString("button%1").arg(id)), Qt::LeftButton); }

protected:
    QString PickProgram() override { return program; }
    QString PickFolder(const QString&) override { return folder; }
    void Inform(const QString& text) override { messages << text; }
    bool AskOk(const QString& text) override
    {
        questions << text;
        return ok;
    }
};

struct ToolFolders {
    ToolFolders()
    {
        App();
        std::filesystem::create_directories(dir / "tool");
        std::filesystem::create_directories(dir / "prog");
        std::filesystem::create_directories(dir / "csv");
        support::WriteFile(dir / "prog/MultiPylon", "");
    }
    support::TempDir dir{"tavontool"};
};

// The written file with its time checked and masked, and the CSV folder
// masked.
std::string Masked(std::string text, const std::string& csv)
{
    static const std::regex time(R"("DataTime" : "\d{4}/\d{2}/\d{2}_\d{2}:\d{2}:\d{2}")");
    text = std::regex_replace(text, time, "\"DataTime\" : \"@TIME@\"");
    const size_t at = text.find(csv);
    if (at != std::string::npos) text.replace(at, csv.size(), "@CSV@");
    return text;
}

} // namespace

TEST(TavonTool, WritesTheGoldenConfigurationAndAsksBeforeOverwriting)
{
    ToolFolders s;
    ScriptedDlg dlg(s.dir / "tool");
    EXPECT_EQ(dlg.windowTitle(), "TavonTool");
    // A name in another letter case is accepted; ReportLib goes beside it.
    std::filesystem::rename(s.dir / "prog/MultiPylon", s.dir / "prog/multipylon");
    dlg.program = QString::fromStdString(s.dir / "prog/multipylon");
    dlg.Click(1001);
    dlg.folder = QString::fromStdString(s.dir / "csv");
    dlg.Click(1009);
    EXPECT_TRUE(dlg.messages.isEmpty());
    dlg.Set(1002, "M-100");
    dlg.Set(1003, "V1.2");
    dlg.Set(1004, "WO-9");
    dlg.Set(1005, "op7");
    dlg.Set(1007, "spare \"2\"");
    dlg.Click(1010);
    EXPECT_EQ(dlg.messages, QStringList{QString::fromUtf8("成功生成配置文件")});
    const std::string target = s.dir / "prog/ReportLib/ReportConfig.json";
    EXPECT_EQ(Masked(support::ReadFile(target), s.dir / "csv"),
              support::ReadFile(TAVONTOOL_TEST_DATA "/ReportConfig.json"));
    EXPECT_TRUE(dlg.questions.isEmpty());

    // A second time: the question first; Cancel keeps the old file.
    dlg.messages.clear();
    dlg.Set(1002, "M-200");
    dlg.ok = false;
    dlg.Click(1010);
    EXPECT_EQ(dlg.questions, QStringList{QString::fromUtf8("ReportConfig.json文件已存在，确定是否要覆盖掉？")});
    EXPECT_TRUE(dlg.messages.isEmpty());
    EXPECT_NE(support::ReadFile(target).find("M-100"), std::string::npos);
    dlg.ok = true;
    dlg.Click(1010);
    EXPECT_NE(support::ReadFile(target).find("M-200"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.dir / "prog/ReportLib"),
                            std::filesystem::directory_iterator()),
              1);

    // Both paths persist beside the tool; a new dialog shows them.
    ScriptedDlg again(s.dir / "tool");
    EXPECT_EQ(again.Get(1000).toStdString(), s.dir / "prog/multipylon");
    EXPECT_EQ(again.Get(1008).toStdString(), s.dir / "csv");
    EXPECT_EQ(again.Get(1002), "");
}

TEST(TavonTool, RefusedEntriesChangeNothing)
{
    ToolFolders s;
    ScriptedDlg dlg(s.dir / "tool");
    // A cancelled pick of the program, or another program.
    dlg.program = "";
    dlg.Click(1001);
    dlg.program = QString::fromStdString(s.dir / "prog/Other");
    dlg.Click(1001);
    EXPECT_EQ(dlg.messages, QStringList({QString::fromUtf8("请选择MultiPylon.exe"), QString::fromUtf8("请选择MultiPylon.exe")}));
    EXPECT_EQ(dlg.Get(1000), "");
    EXPECT_FALSE(std::filesystem::exists(s.dir / "tool/Config.ini"));

    // A cancelled folder browser still writes the settings, with the folder
    // remembered before.
    dlg.program = QString::fromStdString(s.dir / "prog/MultiPylon");
    dlg.Click(1001);
    dlg.folder = "";
    dlg.Click(1009);
    CIniFile ini;
    ASSERT_TRUE(ini.Load(s.dir / "tool/Config.ini"));
    EXPECT_EQ(ini.Get("Config", "MultiPath", "?"), s.dir / "prog/MultiPylon");
    EXPECT_EQ(ini.Get("Config", "ReportSavePath", "?"), "");

    struct Case {
        const char* what;
        int id;
        QString text;
        const char* message;
    } cases[] = {
        {"no CSV folder", 1008, "", "请正确选择CSV文件保存的路径"},
        {"CSV folder missing", 1008, QString::fromStdString(s.dir / "none"), "请正确选择CSV文件保存的路径"},
        {"comma in a text", 1004, "WO,9", "输入内容不能包含逗号或换行符，请修改后重试"},
        {"line break in a text", 1006, "a\nb", "输入内容不能包含逗号或换行符，请修改后重试"},
        {"no program", 1000, "", "请正确选择MultiPylon.exe的路径"},
    };
    dlg.Set(1008, QString::fromStdString(s.dir / "csv"));
    for (const Case& c : cases) {
        dlg.messages.clear();
        dlg.Set(c.id, c.text);
        dlg.Click(1010);
        EXPECT_EQ(dlg.messages, QStringList{QString::fromUtf8(c.message)}) << c.what;
        EXPECT_FALSE(std::filesystem::exists(s.dir / "prog/ReportLib/ReportConfig.json")) << c.what;
        if (c.id == 1008) dlg.Set(1008, QString::fromStdString(s.dir / "csv"));
        else dlg.Set(c.id, "");
    }
}
