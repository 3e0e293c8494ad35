// The project download commands against a simulated site: each piece
// arrives with exactly the bytes the project writes, failures are reported
// as the site's own log lines, and the socket query and the download test.
#include "common/platform/AppDir.h"
#include "devlink/CmdExchange.h"
#include "support/DevTestUtil.h"
#include "support/TempDir.h"
#include "common/LogFolders.h"
#include "devlink/ProjectDownload.h"
#include "common/ReturnCodes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using progsim::Exchange;

namespace {
// Copies a record's serialized bytes into a vector, so that they compare directly with the
// parameter a simulated command recorded.
std::vector<uint8_t> Bytes(const CSerial& s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength()); }

// A valid-data map with one data entry over a 4 KiB buffer.
std::vector<uint8_t> AlvMap()
{
    // 32 header bytes followed by nine zero bytes, 41 in total. The value 32 written at offset 16
    // below is also the offset at which those nine bytes begin.
    std::vector<uint8_t> m(32 + 9, 0);
    std::memcpy(m.data(), "ALVF", 4);
    // Stores a value low byte first whatever the host's byte order: put(4, 0x1000) leaves 00 10 00
    // 00 in bytes 4 to 7.
    auto put = [&m](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(4, 0x1000);
    put(8, 0x200);
    put(12, 1);
    put(16, 32);
    return m;
}
} // namespace

// Fixture for the download commands: a connected simulated site with a recording panel, a
// temporary folder for the source files and an empty project for each test to fill in.
class Download : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        site.pDlg = &recorder;
        // Clearing the records comes last, so that whatever set-up sent is not counted. The tests
        // compare exact command counts, and one leftover command would shift each index.
        Sim().ClearRecords();
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Built from a begin/end range, so that a zero byte in the data does not end the content
        // early.
        return tmp.File(name, std::string(bytes.begin(), bytes.end()));
    }

    std::vector<progsim::Message> Sent() { return Sim().Commands(); }

    support::TempDir tmp{"download"};
    // Must stay declared after tmp: members are initialised in declaration order, and this one
    // reads tmp.
    const std::string dir = tmp.str();
    CProjInfo project;
    RecordingPanel recorder;
};

TEST_F(Download, EachPieceArrivesWithItsExactBytes)
{
    // The FPGA content is larger than one package. With the message's 18 bytes of its own fields,
    // 70000 becomes 70018 bytes, which travel as 65512 and 4506, yet the site must see one command
    // 9 with the content whole.
    const std::vector<uint8_t> app = {1, 2, 3}, fpga(70000, 0x5A), gang8 = {9}, drv = {7, 7};
    project.m_chipFiles.SetFile(DEVFILE_APP, WriteFile("a.app", app).c_str());
    project.m_chipFiles.SetFile(DEVFILE_FPGA, WriteFile("b.fpga", fpga).c_str());
    project.m_chipFiles.SetFile(DEVFILE_FPGA_GANG8, WriteFile("c.g8", gang8).c_str());
    project.m_chipFiles.SetFile(DEVFILE_DRIVER, WriteFile("d.ko", drv).c_str());
    EXPECT_EQ(DownloadDeviceFile(DEVFILE_APP, &link, project, "App"), 0);
    EXPECT_EQ(DownloadDeviceFile(DEVFILE_FPGA, &link, project, "FPGA"), 0);
    EXPECT_EQ(DownloadDeviceFile(DEVFILE_FPGA_GANG8, &link, project, "FPGA Gang8"), 0);
    EXPECT_EQ(DownloadDeviceFile(DEVFILE_DRIVER, &link, project, "Driver"), 0);

    project.m_chipData.m_chip.sectorSize = 0x200;
    // Any nonzero value will do here: a successful chip data download is expected to set the mode
    // back to 0.
    link.m_dwSNMode = 2;
    EXPECT_EQ(DownloadChipData(&link, project), 0);
    EXPECT_EQ(link.m_dwSNMode, 0u);

    CSerial alv(AlvMap().data(), uint32_t(AlvMap().size()));
    project.m_dataBuffer.LoadALVBuff(alv);
    EXPECT_EQ(DownloadALV(project, &link), 0);

    std::vector<uint8_t> config(1024);
    // The values wrap at 256, so index 86 gives 258 and is stored as 2. Neighbouring bytes differ,
    // which makes a shifted or zeroed block show up in the comparison.
    for (size_t i = 0; i < config.size(); ++i) config[i] = uint8_t(i * 3);
    project.m_spcBuff.Write(0, config.data(), config.size());
    EXPECT_EQ(DownloadChipConfig(&link, project), 0);

    // 0x05 has bits 0 and 2 set, so sockets 0 and 2 are to be active after the option download and
    // the others not.
    project.m_options.m_adapterEnMask = 0x05;
    project.m_options.m_checksum = 0xABCDEF;
    EXPECT_EQ(DownloadChipOption(&link, project), 0);

    // The present flags decide whether DownloadDriverParam sends a record. With both set it sends
    // command 28 twice, voltage first and then time.
    project.m_drvVoltage.m_present = 1;
    project.m_drvTime.m_present = 1;
    EXPECT_EQ(DownloadDriverParam(&link, project), 0);
    EXPECT_EQ(SendCmd31(&link), 0);
    EXPECT_EQ(CustomDoCmd(&link, 0x20000123, nullptr, 0), 0);
    // A custom command travels as command 163: tag, data length, then the data, both numbers low
    // byte first. Tag 0x10000100 with these two bytes gives 00 01 00 10, 02 00 00 00, DE AD.
    const uint8_t tagData[] = {0xDE, 0xAD};
    EXPECT_EQ(CustomDoCmd(&link, 0x10000100, tagData, 2), 0);

    // The expected bytes come from the records' own Serial methods. The test therefore shows that
    // a download sends what Serial writes; it does not pin down the layout of those records.
    CSerial chip, option, voltage, time;
    project.m_chipData.Serial(chip);
    project.m_options.Serial(option);
    project.m_drvVoltage.Serial(voltage);
    project.m_drvTime.Serial(time);
    // Command code and parameter in the order of the calls above. A new download call in this test
    // needs its row at the same position.
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> want = {
        {12, app},
        {9, fpga},
        {23, gang8},
        {8, drv},
        {13, Bytes(chip)},
        {17, AlvMap()},
        {10, config},
        {14, Bytes(option)},
        {28, Bytes(voltage)},
        {28, Bytes(time)},
        {31, std::vector<uint8_t>(12, 0)},
        {163, Words({0x20000123, 0})},
        {163, {0x00, 0x01, 0x00, 0x10, 2, 0, 0, 0, 0xDE, 0xAD}},
    };
    auto sent = Sent();
    // Has to stop the test on a mismatch, because the loop below indexes sent by the positions of
    // want.
    ASSERT_EQ(sent.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(sent[i].cmd, want[i].first) << i;
        EXPECT_EQ(sent[i].param, want[i].second) << "command " << want[i].first;
    }
    // The adapter-enable mask switched the sockets and reached the panel.
    const uint8_t active[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(site.sktActive, active, 8), 0);
    // One element with the value 5, not five elements: the mask 0x05 was posted to the panel once.
    EXPECT_EQ(recorder.posted, std::vector<uint32_t>{5});
}

// A piece the project does not have counts as success and sends no command, so a caller can run
// through the pieces without checking first which ones exist.
TEST_F(Download, NothingToSendIsNoFailure)
{
    EXPECT_EQ(DownloadDeviceFile(DEVFILE_FPGA, &link, project, "FPGA"), 0);
    // No file is set for index 7 either, and that too gives 0 rather than an error.
    EXPECT_EQ(DownloadDeviceFile(7, &link, project, "Other"), 0);
    EXPECT_EQ(DownloadALV(project, &link), 0);  // no valid-data map
    EXPECT_EQ(DownloadDriverParam(&link, project), 0);  // no driver records
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Download, AFileThatCannotBeOpenedIsReportedInTheSiteLog)
{
    // The site's log file, in a log folder of this test.
    const std::string oldDir = AppDir();
    // The application folder is process-wide. It is pointed at this test's folder before the log
    // configuration is loaded, and put back at the end so that later tests do not use a folder
    // that is gone.
    SetAppDir(dir);
    fs::create_directories(dir + "/log");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before LoadLogConfig is called.
    std::ofstream(dir + "/MultiCfg.ini") << "[Log]\r\nLogPath=./log\r\n";
    ASSERT_EQ(LoadLogConfig(), 0);
    CString folder;
    ASSERT_EQ(CreateLogFolder(folder, "2024-06-01"), 0);
    OpenSiteLog(site.strAlias, "proj");

    const std::string path = dir + "/missing.app";
    project.m_chipFiles.SetFile(DEVFILE_APP, path.c_str());
    EXPECT_EQ(DownloadDeviceFile(DEVFILE_APP, &link, project, "App"), rcode::download::kFileOpenFailed);
    // The 2 in brackets is the system's error number for a file that does not exist (ENOENT).
    const std::string line = "[Site:Sim01]Download App Error[2]: Open File:" + path;
    EXPECT_TRUE(logs.Has(line));
    // Read while the site log is still open, so the line must already have reached the file
    // without waiting for CloseSiteLog.
    std::ifstream in(GetSiteLogPath(site.strAlias).str());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
    CloseSiteLog(site.strAlias);
    SetAppDir(oldDir);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Download, AFailedVoltageCommandStillSendsTheTimeRecord)
{
    int seen = 0;
    // The first command 28, the voltage record, is answered with 5 and the next one, the time
    // record, with 0.
    Sim().SetHandler(28, [&seen](Exchange& ex) { ex.Answer(++seen == 1 ? 5 : 0); });
    project.m_drvVoltage.m_present = 1;
    project.m_drvTime.m_present = 1;
    // The later success of the time record does not hide the voltage failure: the result is still
    // kFailed, although both commands went out.
    EXPECT_EQ(DownloadDriverParam(&link, project), rcode::download::kFailed);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download Driver Voltage Config Data Error: Command Execute, ErrCode=5"));
    ASSERT_EQ(Sent().size(), 2u);

    Sim().SetHandler(13, [](Exchange& ex) { ex.Answer(9); });
    EXPECT_EQ(DownloadChipData(&link, project), rcode::download::kFailed);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download ChipData Error: Command Execute, ErrCode=9"));
    Sim().SetHandler(14, [](Exchange& ex) { ex.Answer(1); });
    // Socket 3 is on and the mask 0 would switch it off. That it is still on afterwards shows that
    // the mask is applied only once the site has accepted the option.
    site.sktActive[3] = 1;
    project.m_options.m_adapterEnMask = 0;
    EXPECT_EQ(DownloadChipOption(&link, project), rcode::download::kFailed);
    EXPECT_EQ(site.sktActive[3], 1);  // a refused option leaves the sockets as they were
    EXPECT_TRUE(recorder.posted.empty());
}

TEST_F(Download, SocketQueryWantsExactly166Bytes)
{
    CSerial out;
    // A byte already in the buffer shows that a successful query appends instead of replacing: 1 +
    // 166 = 167.
    out << uint8_t(0xEE);
    ASSERT_EQ(QuerySocket(&link, out), 0);
    EXPECT_EQ(out.GetLength(), 167u);
    EXPECT_TRUE(Sent().at(0).param.empty());
    // One byte short and one byte over: the length must match exactly, and a reply of the wrong
    // size leaves the caller's buffer empty.
    for (size_t n : {165, 167}) {
        Sim().SetHandler(3, [n](Exchange& ex) { ex.Answer(0, {}, std::vector<uint8_t>(n, 1)); });
        CSerial none;
        EXPECT_EQ(QuerySocket(&link, none), rcode::download::kFailed);
        EXPECT_EQ(none.GetLength(), 0u);
        EXPECT_TRUE(logs.Has("[Site:Sim01]QuerySocket: Return size failed, SizeReturn=" + std::to_string(n) +
                             ", SizeNeed=166"));
    }
    Sim().SetHandler(3, [](Exchange& ex) { ex.Answer(4); });
    CSerial none;
    EXPECT_EQ(QuerySocket(&link, none), rcode::download::kFailed);
    EXPECT_TRUE(logs.Has("[Site:Sim01]QuerySocket Error: Command Execute, ErrCode=4"));
}

TEST_F(Download, ChecksumTextAndWhetherTheSiteNeedsTheProject)
{
    project.m_options.m_checksum = 0xABCD;
    EXPECT_EQ(GetProjectChecksumText(project), "0x0000ABCD");
    // The text has at least eight hex digits. This value needs nine, and it is then written with
    // sixteen.
    project.m_options.m_checksum = 0x100000000ull;
    EXPECT_EQ(GetProjectChecksumText(project), "0x0000000100000000");
    project.m_checksumExt.m_items = {{"CRC", "0x1F"}, {"SUM", "7"}};
    project.m_checksumExt.m_valid = 1;
    EXPECT_EQ(GetProjectChecksumText(project), "0x0000000100000000   ([CRC:0x1F][SUM:7])");
    // Without the reset the project's text would keep the bracketed suffix and could not equal the
    // plain checksums given to the site below.
    project.m_checksumExt.Reset();

    project.m_options.m_checksum = 0xBEEF;
    EXPECT_EQ(IsProjectDownloadNeeded(project, &link), 0);  // no project loaded
    project.m_strProjFilePath = "/p/demo.mpj";
    site.strProjChecksum = "0X0000BEEF";
    EXPECT_EQ(IsProjectDownloadNeeded(project, &link), 0);  // the same, letter case aside
    EXPECT_TRUE(recorder.enables.empty());
    // Differs from 0xBEEF in the last digit only. That is enough to need the download, and the
    // panel then gets one enable call with 0 and the progress text.
    site.strProjChecksum = "0x0000BEEE";
    EXPECT_EQ(IsProjectDownloadNeeded(project, &link), 1);
    EXPECT_EQ(recorder.enables, std::vector<int>{0});
    ASSERT_FALSE(recorder.prints.empty());
    EXPECT_EQ(recorder.prints.back().text, "Downloading Project...");
    // The checksums still differ, but without a connection the answer is 0.
    link.Disconnect();
    EXPECT_EQ(IsProjectDownloadNeeded(project, &link), 0);
}
