#include "project/CProjInfo.h"
#include "common/CMultiCfg.h"

#include <gtest/gtest.h>

TEST(ProjInfo, PathVariablesReplaceEveryOccurrence)
{
    CProjInfo p;
    p.SetPathVar("$PRJNAME", "demo");
    p.SetPathVar("$PRJPATH", "/data/projects");
    CString t("$PRJPATH/$PRJNAME/$PRJNAME.bin");
    p.ReplacePathVars(t);
    EXPECT_EQ(t, "/data/projects/demo/demo.bin");
    EXPECT_EQ(p.GetPathVarValue("$PRJNAME"), "demo");
    p.ClearPathVars();
    EXPECT_EQ(p.GetPathVarValue("$PRJNAME"), "");
    EXPECT_FALSE(p.IsLoaded());
}

TEST(ProjInfo, SpecialBufferStartsZeroAndBoundsWrites)
{
    CProjInfo p;
    uint8_t b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(p.m_spcBuff.Read(0, b, 8), 8u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(p.m_spcBuff.IsFilled(), 0);
    EXPECT_EQ(p.m_spcBuff.Write(1020, b, 8), 4u);
    EXPECT_EQ(p.m_spcBuff.Write(1024, b, 8), 0u);
}

#include "support/RecordingReportFeed.h"
#include "common/Checksum.h"
#include "common/CSerial.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProjTestSupport.h"
#include "common/ReturnCodes.h"

TEST(ProjInfo, FactoryModeFixesTheFirstAllowedOperation)
{
    const struct { uint32_t protect, mask; int op; } cases[] = {
        {1, 0x22, OP_PROGRAM}, {1, 0x20, OP_VERIFY}, {1, 0xC0, OP_BLANKCHECK}, {1, 0x40, OP_ERASE},
        {1, 0x100, OP_SECURE}, {1, 0x01, -1}, {1, 0xFFFFFFFF, -2}, {0, 0x02, -2},
    };
    CProjInfo p;
    for (const auto& c : cases) {
        p.m_factoryMode.protect = c.protect;
        p.m_factoryMode.modeMask = c.mask;
        EXPECT_EQ(p.GetFactoryModeOperation(), c.op) << std::hex << c.mask;
    }
}

TEST(ProjInfo, OperationLookups)
{
    CProjInfo p;
    const struct { const char* mode; int op; } modes[] = {
        {"verify", OP_VERIFY}, {"Program", OP_PROGRAM}, {"SECURE", OP_SECURE}, {"BlankCheck", OP_BLANKCHECK},
        {"erase", OP_ERASE}, {"READ", -1}, {"", -2},
    };
    for (const auto& m : modes) {
        p.m_createInfo.FunctionMode = m.mode;
        EXPECT_EQ(p.GetFuncModeOperation(), m.op) << m.mode;
    }
    p.m_chipData.m_chip.opCfgMask = 0x02 | 0x20;
    EXPECT_EQ(p.CheckOperationSupport(OP_PROGRAM), 0);
    EXPECT_EQ(p.CheckOperationSupport(OP_VERIFY), 0);
    EXPECT_EQ(p.CheckOperationSupport(OP_ERASE), -1);
    EXPECT_EQ(p.CheckOperationSupport(OP_READ), -1);
    EXPECT_EQ(GetOperationName(3), "Program");
    EXPECT_EQ(GetOperationName(6), "Unsupport");
}

TEST(ProjInfo, FactoryModePasswordNeedsExactlySixCharacters)
{
    CFactoryMode f;
    PasswordDigest("fm2024", f.passwordDigest);
    EXPECT_TRUE(CFactoryMode::CheckPassword("fm2024", f));
    EXPECT_FALSE(CFactoryMode::CheckPassword("fm20245", f));
    EXPECT_FALSE(CFactoryMode::CheckPassword("FM2024", f));
}

TEST(ProjInfo, DriverFilesPreferTheTmpFolder)
{
    TempDir dir;
    CProjInfo p;
    p.m_strWorkFolder = dir.str().c_str();
    p.m_chipData.m_chip.algoFile = "spinor_zt.ko";
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "bin");
    EXPECT_EQ(p.GetDriverXmlPath(), "");
    WriteFile(dir / "bin/spinor_zt.xml", "<x/>");
    WriteFile(dir / "bin/spinor_zt.dll", "so");
    EXPECT_EQ(p.GetDriverXmlPath(), (dir / "bin/spinor_zt.xml").c_str());
    WriteFile(dir / "tmp/spinor_zt.xml", "<x/>");
    EXPECT_EQ(p.GetDriverXmlPath(), (dir / "tmp/spinor_zt.xml").c_str());
    EXPECT_EQ(p.GetDriverDllPath(), (dir / "bin/spinor_zt.dll").c_str());
}

TEST(ProjInfo, OverlapCheckNamesFilesFromOne)
{
    LogCapture log;
    CProjInfo p;
    std::vector<FileImportEntry> files(2);
    files[0].writtenLow = 0;
    files[0].writtenEnd = 0x100;
    files[1].writtenLow = 0x100;
    files[1].writtenEnd = 0x200;
    EXPECT_EQ(p.CheckFileRangesOverlap(files), 0);
    files[0].writtenEnd = 0x101;
    EXPECT_EQ(p.CheckFileRangesOverlap(files), 1);
    EXPECT_TRUE(log.Has("The range of File1 is overlapped with File2", LOG_WARNING));
    EXPECT_TRUE(log.Has("File[1]Range=[0x0,0x101), File[2]Range=[0x100,0x200)", LOG_WARNING));
}

TEST(ProjInfo, LogTextLimitAndCreationProperties)
{
    LogCapture log;
    CProjInfo p;
    std::string longText(2047, 'x');
    EXPECT_EQ(p.PrintLog(LOG_NORMAL, "%s", longText.c_str()), 2047);
    EXPECT_EQ(p.PrintMsgBox(0, "%s", longText.c_str()), rcode::project::kTextTooLong);
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(p.PrintLog(LOG_NORMAL, "%s", longText.substr(1000).c_str()), 0);
    EXPECT_EQ(log.Count(), 1u);

    p.AddCreationProperty({"Option", "Verify", "1", "", ""});
    p.AddCreationProperty({"FileImport", "FilePath", "{1}{a.bin}", "", ""});
    p.AddCreationProperty({"FileImport", "FilePath", "{2}{b.bin}", "", ""});
    CreationProperty out;
    EXPECT_EQ(p.TakeCreationProperty("fileimport", out), 1);
    EXPECT_EQ(out.Value, "{1}{a.bin}");
    EXPECT_EQ(p.TakeCreationProperty("FILEIMPORT", out), 1);
    EXPECT_EQ(out.Value, "{2}{b.bin}");
    EXPECT_EQ(p.TakeCreationProperty("FileImport", out), 0);
    EXPECT_EQ(p.m_creationProps.size(), 1u);
}

TEST(ProjInfo, BufferFolderComesFromTheSettings)
{
    TempDir dir;
    support::MsgBoxRecorder boxes;
    CProjInfo p;
    p.m_strWorkFolder = dir.str().c_str();
    EXPECT_EQ(p.PrepareBufferFolder(), 0);                 // no file: the default
    EXPECT_EQ(p.m_dataBuffer.GetBufferFolder(), CMultiCfg::DefaultBuffPath());
    WriteFile(dir / "MultiCfg.ini", "[Buffer]\nBuffPath=/var/buffers\n");
    EXPECT_EQ(p.PrepareBufferFolder(), 0);
    EXPECT_EQ(p.m_dataBuffer.GetBufferFolder(), "/var/buffers");
    EXPECT_EQ(p.m_dataBuffer.GetBaseFolder(), dir.str().c_str());
    WriteFile(dir / "MultiCfg.ini", "[Buffer]\nBuffPath=\n");
    EXPECT_EQ(boxes.Count(), 0u);
    // Cleared in the settings: the load is refused and the operator told.
    EXPECT_EQ(p.PrepareBufferFolder(), rcode::projread::kBufferFolderEmpty);
    EXPECT_EQ(p.m_dataBuffer.GetBufferFolder(), "/var/buffers");
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The buffer folder is not set, set one under Settings > Log & Buffer"});
}

TEST(ProjInfo, RemoteProjectInformation)
{
    LogCapture log;
    CProjInfo p;
    RecordingReportFeed report;
    p.SetReportFeed(&report);
    CSerial s;
    s << uint32_t(7);
    EXPECT_EQ(p.GetProjectInfoForServer(s), rcode::project::kRefused);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_TRUE(log.Has("Project not open yet, Please load project first", LOG_ERROR));

    p.m_strProjName = "demo";
    p.m_options.m_checksum = 0x1A2B3C4D5EULL;
    p.m_chipData.m_chip.name = "AT24C02C";
    p.m_chipData.m_chip.adapter = "ADP-SOP8-150";
    p.m_createInfo.FunctionMode = "Program";
    p.m_groupFile = 1;
    p.m_options.m_flags = 0x11;
    p.m_options.m_adapterEnMask = 0xFF;
    ASSERT_EQ(p.GetProjectInfoForServer(s), 0);
    CString text;
    s >> text;
    EXPECT_EQ(text, "1A2B3C4D5E");
    s >> text;
    EXPECT_EQ(text, "AT24C02C");

    CSerial e;
    ASSERT_EQ(p.GetProjectInfoExtForServer(e), 0);
    CString t[8];
    for (auto& x : t) e >> x;
    EXPECT_EQ(t[0], "1A2B3C4D5E");
    EXPECT_EQ(t[2], "ADP-SOP8-150");
    EXPECT_EQ(t[6], "0");
    EXPECT_EQ(t[7], "Program");
    uint32_t count, flags, mask;
    e >> count >> flags >> mask;
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(flags, 0x11u);
    EXPECT_EQ(mask, 0xFFu);
    e >> text;
    EXPECT_EQ(text, report.basicInfoJson);
    EXPECT_EQ(e.GetLength(), 0u);
}

TEST(ProjInfo, ResetKeepsFolderVariablesAndInputer)
{
    struct In : CPasswdInputer { CString GetPassword() override { return "x"; } } in;
    CProjInfo p;
    p.m_strWorkFolder = "/w";
    p.SetPathVar("$PRJNAME", "demo");
    p.SetPasswdInputer(&in);
    p.m_strProjName = "demo";
    p.m_factoryMode.protect = 1;
    p.m_groupFile = 1;
    p.m_tagDir.resize(3);
    p.m_chipData.m_chip.name = "X";
    p.SetSiteText("SN1", "t");
    p.Reset();
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_EQ(p.m_factoryMode.protect, 0u);
    EXPECT_EQ(p.m_groupFile, 0u);
    EXPECT_TRUE(p.m_tagDir.empty());
    EXPECT_EQ(p.m_chipData.m_chip.name, "");
    EXPECT_EQ(p.GetSiteText("SN1"), "");
    EXPECT_EQ(p.m_strWorkFolder, "/w");
    EXPECT_EQ(p.GetPathVarValue("$PRJNAME"), "demo");
    EXPECT_EQ(p.GetPasswdInputer(), &in);
}
