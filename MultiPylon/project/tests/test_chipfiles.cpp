#include "project/CChipCfgFiles.h"
#include "common/CSerial.h"
#include "support/OptTestUtil.h"
#include "project/ProjCreateInfo.h"

using namespace opttest;

TEST(ChipCfgFiles, SlotNamesFromTheProjectAreChecked)
{
    LogCapture log;
    TempDir dir;
    CChipCfgFiles files;
    files.SetTmpFolder(CString(dir.str() + "/tmp"));
    struct Case {
        const char* project;
        const char* file;
        int result;
    } cases[] = {
        {"Demo", "spinor_zt.ko", 0},    {"Demo", "fpga.v2.bin", 0}, {"Demo", "../../etc/passwd", -38},
        {"Demo", "sub/x.bin", -38},     {"Demo", "sub\\x.bin", -38}, {"Demo", "/abs/x.bin", -38},
        {"Demo", "..", -38},            {"../up", "x.bin", -38},
        {"a/b", "x.bin", -38},
    };
    for (const auto& c : cases) {
        files.SetFile(CChipCfgFiles::ALGO, "before");
        EXPECT_EQ(files.SetTmpFile(CChipCfgFiles::ALGO, c.project, c.file), c.result) << c.project << " " << c.file;
        EXPECT_EQ(files.GetFile(CChipCfgFiles::ALGO),
                  c.result == 0 ? CString(dir.str() + "/tmp/" + c.project + "_" + c.file) : CString("before"));
    }
    EXPECT_TRUE(log.Has("Chip File Name Refused: ../../etc/passwd", LOG_ERROR));
    // A chip without the file names none until a file tag fills the slot, so
    // a project that does not carry it sends no file.
    EXPECT_EQ(files.SetTmpFile(CChipCfgFiles::FPGA2, "Demo", ""), 0);
    EXPECT_EQ(files.GetFile(CChipCfgFiles::FPGA2), "");
    CSerial image;
    image << uint32_t(0x12345678);
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::FPGA2, image), 0);
    EXPECT_EQ(files.GetFile(CChipCfgFiles::FPGA2), CString(dir.str() + "/tmp/Demo_"));

    EXPECT_EQ(files.SetFile(6, "x"), 1);
    EXPECT_EQ(files.GetFile(6), "");
    EXPECT_EQ(files.GetFile(-1), "");
    EXPECT_EQ(files.SetTmpFile(6, "Demo", "x.bin"), -38);
}

TEST(ChipCfgFiles, TemporaryFilesAreWrittenAndDeleted)
{
    LogCapture log;
    TempDir dir;
    CChipCfgFiles files;
    files.SetTmpFolder(CString(dir.str() + "/tmp"));
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::ALGO, "Demo", "drv.ko"), 0);
    ASSERT_EQ(files.SetTmpFile(CChipCfgFiles::FPGA, "Demo", "fpga.bin"), 0);
    CSerial data;
    data << uint32_t(0x11223344) << CString("abc");
    uint8_t first = 0;
    data.SerialOutBuff(1, &first);   // one byte read already
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::ALGO, data), 0);
    EXPECT_EQ(data.GetLength(), 7u);   // the stream is not consumed
    std::ifstream f(files.GetFile(CChipCfgFiles::ALGO).GetString(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\x33\x22\x11" "abc\0", 7));
    CSerial empty;
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::FPGA, empty), 0);
    EXPECT_EQ(files.SaveTmpFile(9, data), 0);

    // A file of the program's own (a created project's bin folder) stays.
    fs::create_directories(dir.path / "bin");
    std::ofstream(dir.path / "bin/app.bin") << "own";
    files.SetFile(CChipCfgFiles::APP, CString(dir.str() + "/bin/app.bin"));
    std::string algo = files.GetFile(CChipCfgFiles::ALGO).str();
    EXPECT_EQ(files.DeleteFiles(), 1);
    EXPECT_FALSE(fs::exists(algo));
    EXPECT_FALSE(fs::exists(dir.path / "tmp/Demo_fpga.bin"));
    EXPECT_TRUE(fs::exists(dir.path / "bin/app.bin"));
    for (int i = 0; i < CChipCfgFiles::kSlots; ++i) EXPECT_EQ(files.GetFile(i), "");

    // A slot file that cannot be created.
    files.SetFile(CChipCfgFiles::APP, CString(dir.str() + "/bin/app.bin/inside"));
    EXPECT_EQ(files.SaveTmpFile(CChipCfgFiles::APP, data), -20);
    EXPECT_TRUE(log.Has("SaveTmp File Error Name=" + dir.str() + "/bin/app.bin/inside, ErrMsg=", LOG_ERROR));
}

TEST(ProjCreateInfo, PayloadRoundTrip)
{
    ProjCreateInfo info;
    info.ChipName = "W25Q128JVSIQ";
    info.Adapter = "ADP-SOP8";
    info.FunctionMode = "Program";
    info.TargetFile = "/data/out.pyj";
    info.TemplatePath = "/not/stored";
    info.Pairs = {{"Option", "{CHECKID}{TRUE}"}, {"DrvVoltage", "{VCCP}{3.3}"}};
    CSerial s;
    s << uint8_t(0xAA);
    ASSERT_EQ(info.Serial(s), 0);
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetLength());

    ProjCreateInfo back;
    back.Pairs = {{"Kept", "{A}{B}"}};
    ASSERT_EQ(back.SerialIn(s), 0);
    EXPECT_EQ(back.ChipName, "W25Q128JVSIQ");
    EXPECT_EQ(back.Adapter, "ADP-SOP8");
    EXPECT_EQ(back.FunctionMode, "Program");
    EXPECT_EQ(back.TargetFile, "/data/out.pyj");
    EXPECT_EQ(back.TemplatePath, "");
    ASSERT_EQ(back.Pairs.size(), 3u);   // read pairs are appended
    EXPECT_EQ(back.Pairs[2].second, "{VCCP}{3.3}");

    // A short payload changes nothing (the cuts end inside a number; a text
    // without its zero is the stream's to hand over).
    const size_t pairBytes = 7 + 16 + 11 + 12;
    for (size_t cut : {size_t(0), size_t(5), bytes.size() - pairBytes - 2}) {
        CSerial part(bytes.data(), uint32_t(cut));
        ProjCreateInfo r;
        r.ChipName = "old";
        EXPECT_EQ(r.SerialIn(part), -38) << cut;
        EXPECT_EQ(r.ChipName, "old");
        EXPECT_TRUE(r.Pairs.empty());
    }
    // No pairs: the five fields and nothing else.
    ProjCreateInfo none;
    none.ChipName = "C";
    ASSERT_EQ(none.Serial(s), 0);
    EXPECT_EQ(s.GetLength(), 2u + 1 + 4 + 1 + 1 + 4);
    ProjCreateInfo r;
    ASSERT_EQ(r.SerialIn(s), 0);
    EXPECT_EQ(s.GetLength(), 0u);
}
