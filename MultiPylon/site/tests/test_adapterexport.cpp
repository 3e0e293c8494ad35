// The adapter serial numbers appended to the operator's workbook, read back
// by openpyxl.
#include "devlink/SITEINFO.h"
#include "site/AdapterSerialExport.h"

#include "support/TempDir.h"
#include "support/XlsxPy.h"

#include <gtest/gtest.h>

#include <filesystem>

using support::TempDir;

namespace {

#define NEED_OPENPYXL()                                                                                      \
    if (!support::HaveOpenpyxl()) GTEST_SKIP() << "python3 with openpyxl not available"

struct Told {
    std::vector<std::string> texts;
    std::function<void(const std::string&)> Fn()
    {
        return [this](const std::string& t) { texts.push_back(t); };
    }
};

} // namespace

TEST(AdapterExport, SerialNumbersAndDate)
{
    SITEINFO a, b;
    a.adapters[0].serial = 0xAB;
    a.adapters[3].serial = 0x0123456789ABCDEFull;
    b.adapters[7].serial = 0xAB; // duplicates stay
    b.adapters[1].serial = 0xFFFFFFFF00000000ull;
    const std::vector<std::string> want = {"00000000000000AB", "0123456789ABCDEF", "FFFFFFFF00000000",
                                           "00000000000000AB"};
    EXPECT_EQ(AdapterSerialExport::SerialNumbers({&a, nullptr, &b}), want);
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 15;
    EXPECT_EQ(AdapterSerialExport::DateText(&t), "2024/1/15");
    EXPECT_EQ(AdapterSerialExport::DateText(nullptr), "0/0/0");
}

TEST(AdapterExport, FirstFreeRowFollowsTheRowsWithDOrEFilled)
{
    NEED_OPENPYXL();
    TempDir dir("adpxlsx");
    const std::string path = dir / "adapters.xlsx";
    // Rows 1-3 hold something in D or E (a number counts too); row 5 has
    // only a date in B and is taken.
    ASSERT_TRUE(support::MakeXlsx(path, R"(
ws['A1'] = 'No.'
ws['D1'] = 'Model'
ws['E1'] = 'Serial'
ws['E2'] = 'X1'
ws['D3'] = 5
ws['B5'] = 'old date'
ws['A9'] = 'footer'
)"));
    Told told;
    EXPECT_EQ(AdapterSerialExport::Write(path, "2024/1/15", "SKT-TSOP48", {"00000000000000AB", "0000000000000C01"},
                                         told.Fn()),
              1);
    EXPECT_TRUE(told.texts.empty());
    const std::map<std::string, std::string> want = {
        {"A1", "No."},         {"D1", "Model"},      {"E1", "Serial"},           {"E2", "X1"},
        {"D3", "5"},           {"B4", "2024/1/15"},  {"D4", "SKT-TSOP48"},       {"E4", "00000000000000AB"},
        {"B5", "2024/1/15"},   {"D5", "SKT-TSOP48"}, {"E5", "0000000000000C01"}, {"A9", "footer"},
    };
    EXPECT_EQ(support::ReadXlsx(path), want);
}

TEST(AdapterExport, FailuresAreToldAndNeverLeaveAHalfWrittenWorkbook)
{
    NEED_OPENPYXL();
    TempDir dir("adpxlsx");
    Told told;
    // No workbook: nothing is made.
    EXPECT_EQ(AdapterSerialExport::Write(dir / "none.xlsx", "d", "m", {"01"}, told.Fn()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.xlsx"));
    // Not a workbook: left as it was.
    support::WriteFile(dir / "text.xlsx", "no zip");
    EXPECT_EQ(AdapterSerialExport::Write(dir / "text.xlsx", "d", "m", {"01"}, told.Fn()), 0);
    EXPECT_EQ(support::ReadFile(dir / "text.xlsx"), "no zip");
    // A workbook without worksheets.
    const std::string chartOnly = dir / "chart.xlsx";
    ASSERT_TRUE(support::MakeXlsx(chartOnly, "wb.create_chartsheet('Chart', 0)\nwb.remove(ws)"));
    EXPECT_EQ(AdapterSerialExport::Write(chartOnly, "d", "m", {"01"}, told.Fn()), 0);
    // A model text no cell holds: the date of that row is written and kept.
    const std::string path = dir / "book.xlsx";
    ASSERT_TRUE(support::MakeXlsx(path, "ws['D1'] = 'Model'"));
    EXPECT_EQ(AdapterSerialExport::Write(path, "2024/1/15", std::string(40000, 'x'), {"01", "02"}, told.Fn()), 0);
    const std::vector<std::string> want = {AdapterSerialExport::kOpenFailed, AdapterSerialExport::kOpenFailed,
                                           AdapterSerialExport::kNoSheet, "第1行写入烧录座型号失败"};
    EXPECT_EQ(told.texts, want);
    const std::map<std::string, std::string> cells = {{"D1", "Model"}, {"B2", "2024/1/15"}};
    EXPECT_EQ(support::ReadXlsx(path), cells);
    // Nothing but the workbooks is left in the folder.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 3u);
}
