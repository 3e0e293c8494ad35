/*
 * Checks workbook cell search and the lookups that turn a barcode, machine code or software code
 * into a project file. Python writes small .xlsx files into a temporary directory, so the tests
 * that need them are skipped where openpyxl is missing. The lookup tests share a fixture with two
 * linked tables: a barcode feature or machine code gives a software code, which in turn gives the
 * project file. Results are judged from three sides: the return code, the record group that was
 * filled, and whether the failure went to a message box or to the log.
 */
#include "automation/CMESProjLookup.h"
#include "automation/COptExcel.h"

#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"
#include "support/XlsxPy.h"

#include <gtest/gtest.h>

using support::TempDir;

namespace {

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would end only the helper and the test would run on.
#define NEED_OPENPYXL()                                                                                      \
    if (!support::HaveOpenpyxl()) GTEST_SKIP() << "python3 with openpyxl not available"

// Rows of a workbook as Python list literals, written from A1 on.
std::string Rows(const std::string& rows)
{
    // Each append fills the next free row of the sheet, so the first list becomes row 1, the
    // header row.
    return "for r in " + rows + ":\n    ws.append(r)\n";
}

class MesWorkbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but gtest still calls TearDown, so
        // ReleaseExcelApp also runs without an InitExcelApp before it.
        if (!support::HaveOpenpyxl()) GTEST_SKIP() << "python3 with openpyxl not available";
        COptExcel::InitExcelApp();
        soft = dir / "soft.xlsx";
        bar = dir / "bar.xlsx";
        // The rows are chosen for their clashes: SW200 is also the beginning of SW2001, SW300
        // names a file outside its directory, and SW/4 has a plain file name but a slash in the
        // code itself.
        ASSERT_TRUE(support::MakeXlsx(soft, Rows("[['软件编码', '文件', '校验码'], ['SW100', 'alpha.pyj', '0x1234ABCD'],"
                                                 " ['SW200', 'beta.pyj', 12345], ['SW2001', 'gamma.pyj', 'FF'],"
                                                 " ['SW300', '../up.pyj', '1'], ['SW/4', 'd.pyj', '2']]")));
        // DUP01 stands in two rows, so that feature is ambiguous although both rows name SW100.
        // NOSW1 leads to SW999, which the software table does not have, so the second stage fails
        // after the first has succeeded.
        ASSERT_TRUE(support::MakeXlsx(bar, Rows("[['整机编码', '条形码特征', '软件编码'], ['M-01', 'K7Q2X', 'SW100'],"
                                                " ['M-02', 'ZZ9AB', 'SW200'], ['M-03', 'DUP01', 'SW100'], ['M-04', 'DUP01', 'SW100'],"
                                                " ['M-05', 'NOSW1', 'SW999'], ['M-06', 'EVIL1', 'SW300']]")));
        // Both families read the same two files, so a difference between their results comes from
        // the family and not from the data.
        cfg.MES.SoftCodeTable = soft.c_str();
        cfg.MES.BarCodeTable = bar.c_str();
        cfg.MES.DravoSoftCode = soft.c_str();
        cfg.MES.DravoBarCode = bar.c_str();
    }
    void TearDown() override { COptExcel::ReleaseExcelApp(); }

    // Must stay declared before record, whose initializer builds its path from it.
    TempDir dir{"mesbook"};
    std::string soft, bar;
    CMultiCfg cfg;
    CMESBase record{dir / "stamp/MESBK.abk"};
    support::Captured<CLogMsg> owner;
    support::MsgBoxRecorder boxes;
};

} // namespace

TEST(OptExcel, CellNames)
{
    // Column letters count from 1 and have no zero digit: 27 is 1 * 26 + 1, AA; 53 is 2 * 26 + 1,
    // BA; 702 is 26 * 26 + 26, ZZ, the last name of two letters.
    const struct {
        int col, row;
        const char* name;
    } cases[] = {{1, 1, "A1"}, {26, 5, "Z5"}, {27, 5, "AA5"}, {53, 2, "BA2"}, {702, 9, "ZZ9"}, {3, 100000, "C100000"}};
    for (const auto& c : cases) EXPECT_STREQ(COptExcel::CellName(c.col, c.row).GetString(), c.name);
}

TEST(OptExcel, ReadsAndSearchesTheFirstSheet)
{
    NEED_OPENPYXL();
    TempDir dir("optexcel");
    const std::string path = dir / "find.xlsx";
    ASSERT_TRUE(support::MakeXlsx(path, R"(
ws['A1'] = 'head'
ws['A2'] = 'xA1234y'
ws['A3'] = 'abc'
ws['B4'] = 'ABC'
ws['A5'] = '=CONCATENATE("Q","123")'
ws['B6'] = 'only here'
ws['C7'] = 4.25
ws['A8'] = 'ABCD'
)"));
    // Puts the reader in the stopped state whatever ran before in this process; otherwise the
    // failing open below would depend on the order of the tests.
    COptExcel::ReleaseExcelApp();
    {
        COptExcel excel;
        EXPECT_FALSE(excel.OpenWorkbook(path.c_str())); // the reader was not started
    }
    COptExcel::InitExcelApp();
    COptExcel::InitExcelApp(); // twice is harmless
    COptExcel excel;
    ASSERT_TRUE(excel.OpenWorkbook(path.c_str())) << excel.LastError();
    // The column comes first, then the row: (3, 7) is C7.
    EXPECT_STREQ(excel.ReadCell(3, 7).GetString(), "4.25");
    EXPECT_STREQ(excel.ReadCell(1, 2).GetString(), "xA1234y");
    EXPECT_STREQ(excel.ReadCell(9, 9).GetString(), "");

    int row = 0, col = 0;
    // Part of a cell; the formula text is searched, not its (absent) result.
    EXPECT_EQ(excel.FindInColumn("123", 1, row, col), 2);
    // Only A2 holds A123 as text. The formula in A5 has 123 too, but behind a quotation mark, so
    // the count drops from 2 to 1 and row and col can be checked.
    EXPECT_EQ(excel.FindInColumn("A123", 1, row, col), 1);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(excel.FindInColumn("concatenate", 1, row, col), 1);
    EXPECT_EQ(row, 5);
    // abc matches ABC: two cells in column A, one in column B.
    EXPECT_EQ(excel.FindInColumn("abc", 1, row, col), 2);
    EXPECT_EQ(excel.FindInColumn("abc", 2, row, col), 1);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 2);
    // Found only in other columns.
    EXPECT_EQ(excel.FindInColumn("only", 1, row, col), 0);
    EXPECT_EQ(excel.FindInColumn("4.25", 3, row, col), 1);
    // An empty search text finds nothing, rather than matching every cell.
    EXPECT_EQ(excel.FindInColumn("", 1, row, col), 0);

    excel.ReleaseObjects();
    // A1 held "head", so the empty text shows that the sheet is no longer readable after the
    // release.
    EXPECT_STREQ(excel.ReadCell(1, 1).GetString(), "");
    EXPECT_FALSE(excel.OpenWorkbook((dir / "missing.xlsx").c_str()));
}

TEST_F(MesWorkbook, LookupsFillTheGroupOrFailWithTheirCodesAndMessages)
{
    CMESProjLookup excelMes(CMESProjLookup::Family::ExcelMes, cfg, record, owner);
    EXPECT_EQ(excelMes.ExcelLookupByMachineCode("M-02"), 0);
    EXPECT_STREQ(record.m_excel.BarcodeFeature.GetString(), "ZZ9AB");
    EXPECT_STREQ(record.m_excel.SoftwareCode.GetString(), "SW200");
    // SW200 is also part of SW2001: several records.
    EXPECT_EQ(excelMes.ExcelLookupBySoftwareCode("SW200"), -100);
    // Case is ignored here as well, and SW100 is part of no other code, so exactly one row
    // matches.
    EXPECT_EQ(excelMes.ExcelLookupBySoftwareCode("sw100"), 0);
    EXPECT_STREQ(record.m_excel.ProjectFileName.GetString(), "alpha.pyj");
    EXPECT_STREQ(record.m_excel.Checksum.GetString(), "0x1234ABCD");
    EXPECT_EQ(excelMes.ExcelLookupByBarcodeFeature("DUP01"), -100);
    EXPECT_EQ(excelMes.ExcelLookupByBarcodeFeature("QQQQQ"), -100);
    EXPECT_EQ(excelMes.ExcelLookupByMachineCode("M-99"), -100);
    // Names that would leave the project root.
    EXPECT_EQ(excelMes.ExcelLookupBySoftwareCode("SW300"), -1);
    EXPECT_TRUE(owner.Has("no bare file name: ../up.pyj"));
    // The file name of this row is harmless; the code alone is enough to have it refused.
    EXPECT_EQ(excelMes.ExcelLookupBySoftwareCode("SW/4"), -1);
    const std::vector<std::string> want = {
        "找到多条软件编码为SW200对应的记录，请确认",
        "找到多条条形码特征为DUP01对应的记录，请确认",
        "找不到条形码特征为QQQQQ对应的记录",
        "找不到整机编码为M-99对应的记录",
    };
    // Both "several records" and "no record" return -100, so only the text tells them apart. The
    // list is in call order, and the two -1 results are missing from it because they showed no
    // box.
    EXPECT_EQ(boxes.Texts(), want);
    // The Dravo twin has its own not-found text and fills its own group.
    CMESProjLookup dravo(CMESProjLookup::Family::Dravo, cfg, record, owner);
    EXPECT_EQ(dravo.ExcelLookupByBarcodeFeature("QQQQQ"), -100);
    EXPECT_EQ(boxes.Texts().back(), "找不到条形码特征为QQQQQ对应的记录,不需要烧录");
    EXPECT_EQ(dravo.ExcelLookupByBarcodeFeature("K7Q2X"), 0);
    EXPECT_STREQ(record.m_dravo.MachineCode.GetString(), "M-01");
    // Still the value of the first lookup: neither the failed lookups since then nor the Dravo one
    // have changed this field.
    EXPECT_STREQ(record.m_excel.MachineCode.GetString(), "M-02");

    // A workbook that does not open is logged, not shown.
    const size_t shown = boxes.Count();
    // The path is changed after excelMes was built, and the next call already fails on it, so a
    // lookup takes the path from cfg when it is called.
    cfg.MES.BarCodeTable = (dir / "missing.xlsx").c_str();
    EXPECT_EQ(excelMes.ExcelLookupByMachineCode("M-01"), -16);
    EXPECT_EQ(boxes.Count(), shown);
    EXPECT_TRUE(owner.Has("Open excel failed: " + dir / "missing.xlsx"));
}

TEST_F(MesWorkbook, HeadersInOtherCellsFailEveryLookup)
{
    const std::string moved = dir / "moved.xlsx";
    // SW100 stands in column A, so a search that skipped the header check would find it there. The
    // headers are each one column too far right, and the expected texts name the cell that is
    // checked for each kind of lookup.
    ASSERT_TRUE(support::MakeXlsx(moved, Rows("[['', '软件编码', '整机编码'], ['SW100', 'a.pyj', '1']]")));
    cfg.MES.SoftCodeTable = moved.c_str();
    cfg.MES.BarCodeTable = moved.c_str();
    CMESProjLookup lookup(CMESProjLookup::Family::ExcelMes, cfg, record, owner);
    EXPECT_EQ(lookup.ExcelLookupBySoftwareCode("SW100"), -100);
    EXPECT_EQ(lookup.ExcelLookupByMachineCode("SW100"), -100);
    EXPECT_EQ(lookup.ExcelLookupByBarcodeFeature("SW100"), -100);
    const std::vector<std::string> want = {"A1单元格必须为软件编码", "A1单元格必须为整机编码",
                                           "B1单元格必须为条形码特征"};
    EXPECT_EQ(boxes.Texts(), want);
}

TEST_F(MesWorkbook, ResolveTakesTheBarcodeThenTheMachineCode)
{
    // An ExcelMes barcode has 15 characters and starts with the five-character feature; the Dravo
    // ones here have 22, with the feature from the seventh on. A wrong length gives -38 at once,
    // even with a valid machine code beside it, while a feature that is not found lets the machine
    // code be tried.
    struct Case {
        const char* name;
        CMESProjLookup::Family family;
        const char* barcode;
        const char* machine;
        int rc;
        const char* software;   // the group's software code afterwards
        const char* file;
        // Counts boxes even when the result is 0: in "fallback" the failed barcode shows one
        // before the machine code succeeds.
        size_t boxes;
    } cases[] = {
        {"excel barcode", CMESProjLookup::Family::ExcelMes, "K7Q2X0000000001", "", 0, "SW100", "alpha.pyj", 0},
        {"14 characters", CMESProjLookup::Family::ExcelMes, "K7Q2X000000000", "M-01", -38, "", "", 1},
        {"16 characters", CMESProjLookup::Family::ExcelMes, "K7Q2X00000000001", "", -38, "", "", 1},
        {"dravo barcode", CMESProjLookup::Family::Dravo, "000000ZZ9AB00000000000", "", -100, "SW200", "", 1},
        {"dravo feature at 7", CMESProjLookup::Family::Dravo, "123456K7Q2Xabcdefghijk", "", 0, "SW100", "alpha.pyj", 0},
        {"machine code only", CMESProjLookup::Family::ExcelMes, "", "M-01", 0, "SW100", "alpha.pyj", 0},
        // The barcode resolves, the machine code does not exist: failure,
        // the record keeps the barcode's software code.
        {"machine code missing", CMESProjLookup::Family::ExcelMes, "K7Q2X0000000001", "M-99", -100, "SW100",
         "alpha.pyj", 1},
        // A failing barcode falls back to the machine code.
        {"fallback", CMESProjLookup::Family::ExcelMes, "QQQQQ0000000001", "M-01", 0, "SW100", "alpha.pyj", 1},
        {"software code missing", CMESProjLookup::Family::ExcelMes, "NOSW10000000001", "", -100, "SW999", "", 1},
        {"nothing", CMESProjLookup::Family::ExcelMes, "", "", 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own record, so an expected empty field cannot be filled by the case
        // before. The box recorder is shared, which is why boxes are counted from before.
        CMESBase fresh(dir / "stamp/MESBK.abk");
        const size_t before = boxes.Count();
        CMESProjLookup lookup(c.family, cfg, fresh, owner);
        EXPECT_EQ(lookup.ResolveMESProject(c.barcode, c.machine), c.rc);
        EXPECT_STREQ(lookup.Group().SoftwareCode.GetString(), c.software);
        EXPECT_STREQ(lookup.Group().ProjectFileName.GetString(), c.file);
        EXPECT_EQ(boxes.Count() - before, c.boxes);
        if (c.rc == -38) {
            // Index before is the first box this case showed, and the message repeats the barcode
            // in full.
            EXPECT_EQ(boxes.Texts().at(before), std::string("不能识别条形码") + c.barcode);
        }
    }
}
