/*
 * Checks reading, editing and saving of xlsx workbooks against files made by openpyxl and against
 * sheets written by hand as XML. Handmade cases start from an openpyxl workbook whose sheet,
 * shared strings and relationships are swapped for the test's own, so the rest of the package
 * stays real. The tests open a file, look cells up by row and column counted from 1, and compare
 * their text, formula and kind. Write tests save and then read the result back, through openpyxl
 * as well as through the class itself. Each test works in its own temporary folder, and those that
 * need openpyxl are skipped without it.
 */
#include "common/CXlsxBook.h"

#include "support/TempDir.h"
#include "support/XlsxPy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using support::TempDir;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body, before any work that needs Python; in a helper it would leave just the helper.
#define NEED_OPENPYXL()                                                                                      \
    if (!support::HaveOpenpyxl()) GTEST_SKIP() << "python3 with openpyxl not available"

// A macro as well as a constant, because adjacent string literals can be joined with a macro but
// not with a const char*.
#define MAIN_NS "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
const char* kMainNs = MAIN_NS;
#define REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
// Takes the place of the whole relationship part, so the sheet and the styles have to be listed
// again beside the shared strings. The sheet's target is absolute and the other two are relative
// to the xl folder, so the reader has to resolve both forms.
const char* kBookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Type=\"" REL_TYPE "worksheet\" Target=\"/xl/worksheets/sheet1.xml\" Id=\"rId1\"/>"
    "<Relationship Type=\"" REL_TYPE "styles\" Target=\"styles.xml\" Id=\"rId2\"/>"
    "<Relationship Type=\"" REL_TYPE "sharedStrings\" Target=\"sharedStrings.xml\" Id=\"rId9\"/>"
    "</Relationships>";

// Leaves worksheet and sheetData open; BookWithSheetData adds the rows and the closing tags.
const char* kSheetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";

// A workbook from openpyxl (made once per folder) whose first sheet is
// replaced by the given rows and which has a shared-string part.
std::string BookWithSheetData(const TempDir& dir, const std::string& name, const std::string& rows,
                              const std::string& shared = "<sst " + std::string(kMainNs) + "/>")
{
    // The base stays untouched and each test book is a copy of it, since SetXlsxParts changes the
    // file it is given. Failures are reported with EXPECT because the ASSERT macros cannot be used
    // in a function that returns a value.
    const std::string base = dir / "base.xlsx";
    if (!std::filesystem::exists(base)) {
        EXPECT_TRUE(support::MakeXlsx(base, "ws['A1'] = 'x'"));
    }
    const std::string path = dir / name;
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(support::SetXlsxParts(
        path, {{"xl/worksheets/sheet1.xml", std::string(kSheetHead) + rows + "</sheetData></worksheet>"},
               {"xl/sharedStrings.xml", shared},
               {"xl/_rels/workbook.xml.rels", kBookRels}}));
    return path;
}

} // namespace

// Columns count in base 26 with A as 1: BA is 2 * 26 + 1 = 53, and XFD is 24 * 676 + 6 * 26 + 4 =
// 16384, the last one allowed, so XFE is refused. Rows run from 1 to 1048576.
TEST(XlsxBook, CellReferencesBothWays)
{
    struct Case {
        const char* ref;
        bool ok;
        uint32_t row, col;
    } cases[] = {
        {"A1", true, 1, 1},       {"Z5", true, 5, 26},      {"AA5", true, 5, 27},
        {"BA2", true, 2, 53},     {"XFD1048576", true, 1048576, 16384},
        {"$C$7", true, 7, 3},     {"b3", true, 3, 2},       {"XFE1", false, 0, 0},
        {"A0", false, 0, 0},      {"A1048577", false, 0, 0}, {"AAAA1", false, 0, 0},
        {"1A", false, 0, 0},      {"A", false, 0, 0},        {"A1:B2", false, 0, 0},
        {"", false, 0, 0},        {"A-1", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t r = 0, col = 0;
        EXPECT_EQ(CXlsxBook::ParseCellRef(c.ref, r, col), c.ok) << c.ref;
        if (!c.ok) continue;
        EXPECT_EQ(r, c.row) << c.ref;
        EXPECT_EQ(col, c.col) << c.ref;
        // CellRef writes the plain upper-case form, so "$C$7" and "b3" parse but would not come
        // back as they were spelled.
        if (c.ref[0] != '$' && c.ref[0] != 'b') {
            EXPECT_EQ(CXlsxBook::CellRef(r, col), c.ref);
        }
    }
}

// Numbers are shown with at most 15 significant digits: 0.1 + 0.2 loses its tail and gives 0.3,
// and 123456789012345 still fits as it is. 1e15 would need 16 digits and turns to an exponent.
// Negative zero loses its sign.
TEST(XlsxBook, NumbersReadAsTheAutomationServerShowsThem)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},          {-0.0, "0"},        {42, "42"},           {0.1 + 0.2, "0.3"},
        {1.5, "1.5"},      {-2.25, "-2.25"},   {1e15, "1E+15"},      {123456789012345678.0, "1.23456789012346E+17"},
        {0.00001, "1E-05"}, {45306, "45306"},  {123456789012345.0, "123456789012345"},
    };
    for (const auto& c : cases) EXPECT_EQ(CXlsxBook::NumberText(c.value), c.text) << c.value;
}

TEST(XlsxBook, ReadsTheFirstWorksheetOfAnOpenpyxlWorkbook)
{
    NEED_OPENPYXL();
    TempDir dir("xlsx");
    const std::string path = dir / "book.xlsx";
    // The sheet made first is moved behind a newer one, so the part names
    // and the workbook order disagree; a chart sheet in front is no worksheet.
    ASSERT_TRUE(support::MakeXlsx(path, R"(
ws.title = 'Later'
ws['A1'] = 'not me'
first = wb.create_sheet('First', 0)
wb.create_chartsheet('Chart', 0)
first['A1'] = '软件编码'
first['B1'] = 'Name with  two spaces '
first['C1'] = 0.1 + 0.2
first['A2'] = 'AB123'
first['B2'] = 123456789012345678
first['C2'] = True
first['D2'] = False
first['A3'] = '=SUM(C1:C2)'
first['B3'] = 'line\none'
first['C5'] = 7
)"));
    CXlsxBook book;
    ASSERT_TRUE(book.Open(path)) << book.LastError();
    EXPECT_EQ(book.SheetName(), "First");
    EXPECT_EQ(book.Text(1, 1), "软件编码");
    EXPECT_EQ(book.Text(1, 2), "Name with  two spaces ");
    EXPECT_EQ(book.Text(1, 3), "0.3");
    EXPECT_EQ(book.Text(2, 1), "AB123");
    EXPECT_EQ(book.Text(2, 2), "1.23456789012346E+17");
    // A true boolean reads as -1, not 1, and a false one as 0.
    EXPECT_EQ(book.Text(2, 3), "-1");
    EXPECT_EQ(book.Text(2, 4), "0");
    EXPECT_EQ(book.Text(3, 2), "line\none");
    EXPECT_EQ(book.Text(5, 3), "7");
    // Cells missing from the sheet, inside or outside the used area, read as empty text and not as
    // an error.
    EXPECT_EQ(book.Text(4, 1), "");
    EXPECT_EQ(book.Text(9, 9), "");
    const CXlsxBook::Cell* f = book.Find(3, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(book.Formula(*f), "=SUM(C1:C2)");
    EXPECT_EQ(book.Value(*f), ""); // openpyxl keeps no computed result
    // A formula without a stored result counts as having no value although Find returns the cell,
    // while the False in D2 does have one.
    EXPECT_FALSE(book.HasValue(3, 1));
    EXPECT_TRUE(book.HasValue(2, 4));
    // Cells come by rows, then columns.
    ASSERT_GE(book.Cells().size(), 2u);
    EXPECT_EQ(book.Cells().front().row, 1u);
    EXPECT_EQ(book.Cells().back().row, 5u);
}

// A1 takes shared string 1, whose two runs join to "rich text" while the phonetic run with PHON is
// left out. The last row has no number and follows row 2, so its cells become A3 and B3.
TEST(XlsxBook, RichRunsInlineStringsAndCachedResults)
{
    NEED_OPENPYXL();
    TempDir dir("xlsx");
    const std::string path = BookWithSheetData(
        dir, "rich.xlsx",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> in"
        "line </t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"str\"><f>A1&amp;\"x\"</f><v>rich textx</v></c><c r=\"B2\" t=\"e\"><v>#N/A</v>"
        "</c><c r=\"C2\"><f>1/3</f><v>0.33333333333333331</v></c></row>"
        // Row and cell references may be left out: they follow the one before.
        "<row><c t=\"inlineStr\"><is><r><t>a</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> b</t></r></is></c>"
        "<c><v>5</v></c></row>",
        "<sst " MAIN_NS "><si><t>x</t></si>"
        "<si><r><t>rich </t></r><r><rPr><i/></rPr><t>text</t></r><rPh sb=\"0\" eb=\"1\"><t>PHON</t></rPh></si></sst>");
    // Read with a copy of the file kept for a save, and straight from the
    // file for a look-up, which cannot be saved.
    for (bool forReading : {false, true}) {
        SCOPED_TRACE(forReading ? "for reading" : "kept");
        CXlsxBook book;
        ASSERT_TRUE(forReading ? book.OpenForReading(path) : book.Open(path)) << book.LastError();
        EXPECT_EQ(book.Text(1, 1), "rich text");
        EXPECT_EQ(book.Text(1, 2), " inline ");
        EXPECT_EQ(book.Text(2, 1), "rich textx");
        EXPECT_EQ(book.Formula(*book.Find(2, 1)), "=A1&\"x\"");
        EXPECT_EQ(book.Formula(*book.Find(1, 1)), "");
        EXPECT_EQ(book.Text(2, 2), "");
        // An error cell has empty text, so HasValue is what tells it from a cell without a value.
        EXPECT_TRUE(book.HasValue(2, 2));
        EXPECT_EQ(book.Text(2, 3), "0.333333333333333");
        EXPECT_EQ(book.Formula(*book.Find(2, 3)), "=1/3");
        EXPECT_EQ(book.Text(3, 1), "a b");
        EXPECT_EQ(book.Text(3, 2), "5");
        // Editing works in memory in both modes and drops the cell's formula; the two modes part
        // at Save.
        EXPECT_TRUE(book.SetText(2, 3, "set"));
        EXPECT_EQ(book.Text(2, 3), "set");
        EXPECT_EQ(book.Formula(*book.Find(2, 3)), "");
        EXPECT_EQ(book.Save(dir / "saved.xlsx"), !forReading);
    }
}

// A cell holding a value alone and a plain shared string are read in one
// step; with white space after their start tags they go the whole way. Both
// spellings of one sheet must read alike, on cells where the two readings
// could part: rich runs, entities, inline strings, formulas, references out
// of order or left out, an inline text beside a shared one, a second <v>.
TEST(XlsxBook, CompactCellsReadAsTheirSpelledOutForm)
{
    NEED_OPENPYXL();
    TempDir dir("xlsx");
    // '|' marks where the spelled-out form has white space.
    const std::string rows =
        "<row r=\"1\"><c r=\"A1\" t=\"s\">|<v>0</v></c><c r=\"B1\" t=\"s\">|<v>1</v></c>"
        "<c r=\"C1\" t=\"inlineStr\">|<is><t>in&amp;line</t></is></c></row>"
        "<row r=\"2\"><c r=\"C2\">|<v>3.50</v></c><c r=\"A2\" t=\"str\">|<f>B1&amp;\"x\"</f><v>rich&amp;x</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"b\">|<v>1</v></c><c r=\"B3\" t=\"e\">|<v>#N/A</v></c>"
        "<c r=\"C3\">|<v>&#49;2</v></c><c r=\"D3\" s=\"1\"/></row>"
        "<row><c t=\"s\">|<v>2</v></c><c>|<v>7</v></c><c t=\"s\" r=\"D4\">|<v>3</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"s\">|<v>0</v><is><t>own</t></is></c><c r=\"B5\">|<v>1</v><v/></c>"
        "<c r=\"C5\" t=\"s\">|<v>4</v></c></row>";
    // By index: 0 is "plain", 1 "rich text" without the phonetic part, 2 "a&b", 3 an empty item
    // that must still take up its index, and 4 " sp " with its spaces kept.
    const std::string shared = "<sst " MAIN_NS "><si>|<t>plain</t></si>"
                               "<si>|<r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh><t>PH</t></rPh></si>"
                               "<si>|<t>a&amp;b</t></si><si/><si>|<t xml:space=\"preserve\"> sp </t></si></sst>";
    // Puts the gap in place of every '|'. The search goes on from the same position, so the gap
    // itself must not contain '|', or the loop would not end.
    auto spelled = [](std::string xml, const char* gap) {
        for (size_t at = xml.find('|'); at != std::string::npos; at = xml.find('|', at)) xml.replace(at, 1, gap);
        return xml;
    };
    CXlsxBook compact, full;
    ASSERT_TRUE(compact.Open(BookWithSheetData(dir, "compact.xlsx", spelled(rows, ""), spelled(shared, ""))))
        << compact.LastError();
    ASSERT_TRUE(full.Open(BookWithSheetData(dir, "full.xlsx", spelled(rows, "\n "), spelled(shared, "\n "))))
        << full.LastError();
    // Listed by rows, then columns, though C2 comes before A2 in the XML. The unnumbered row
    // becomes row 4. In A5 the inline text wins over shared string 0, and in B5 the empty second
    // <v> does not wipe out the 1.
    const struct {
        uint32_t row, col;
        const char* text;
        const char* formula;
    } want[] = {
        {1, 1, "plain", ""},  {1, 2, "rich text", ""}, {1, 3, "in&line", ""}, {2, 1, "rich&x", "=B1&\"x\""},
        {2, 3, "3.5", ""},    {3, 1, "-1", ""},        {3, 2, "", ""},        {3, 3, "12", ""},
        {4, 1, "a&b", ""},    {4, 2, "7", ""},         {4, 4, "", ""},        {5, 1, "own", ""},
        {5, 2, "1", ""},      {5, 3, " sp ", ""},
    };
    for (const CXlsxBook* book : {&compact, &full}) {
        SCOPED_TRACE(book == &compact ? "compact" : "spelled out");
        // The rows hold 15 cell elements but 14 are expected: D3 carries just a style and is left
        // out, while D4, whose shared string is empty, still counts as a cell.
        ASSERT_EQ(book->Cells().size(), std::size(want));
        for (const auto& w : want) {
            const CXlsxBook::Cell* c = book->Find(w.row, w.col);
            ASSERT_NE(c, nullptr) << CXlsxBook::CellRef(w.row, w.col);
            EXPECT_EQ(book->Value(*c), w.text) << CXlsxBook::CellRef(w.row, w.col);
            EXPECT_EQ(book->Formula(*c), w.formula) << CXlsxBook::CellRef(w.row, w.col);
        }
        // The kind is checked apart from the text, which is empty for an error and looks like a
        // plain number for a boolean.
        EXPECT_EQ(book->Find(3, 2)->kind, CXlsxBook::Kind::Error);
        EXPECT_EQ(book->Find(3, 1)->kind, CXlsxBook::Kind::Boolean);
        EXPECT_EQ(book->Find(2, 3)->kind, CXlsxBook::Kind::Number);
        EXPECT_FALSE(book->HasValue(3, 4));
    }
}

// Each sheet in the table breaks one rule, such as a cell listed twice or a reference that
// disagrees with its row. Then one good workbook is refused under tight limits and after damage to
// its bytes.
TEST(XlsxBook, DamagedOrOversizedWorkbooksAreRefused)
{
    NEED_OPENPYXL();
    TempDir dir("xlsx");
    const struct {
        const char* name;
        const char* rows;
    } sheets[] = {
        {"row0", "<row r=\"0\"><c r=\"A0\"><v>1</v></c></row>"},
        {"past last column", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"},
        {"four letters", "<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>"},
        {"cell in another row", "<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>"},
        {"past last row", "<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>"},
        {"shared index out of range", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"},
        {"not a number", "<row r=\"1\"><c r=\"A1\"><v>12abc</v></c></row>"},
        {"cell twice", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>"},
        {"broken xml", "<row r=\"1\"><c r=\"A1\"><v>1</v></row>"},
    };
    int n = 0;
    for (const auto& s : sheets) {
        const std::string path = BookWithSheetData(dir, "bad" + std::to_string(n++) + ".xlsx", s.rows);
        CXlsxBook book;
        EXPECT_FALSE(book.Open(path)) << s.name;
        // A refused file must leave the object closed, with a message and without cells from the
        // part that was read before the fault.
        EXPECT_FALSE(book.IsOpen()) << s.name;
        EXPECT_FALSE(book.LastError().empty()) << s.name;
        EXPECT_TRUE(book.Cells().empty()) << s.name;
    }

    // 199 rows of inline text make the sheet part far larger than the 2000 bytes allowed to one
    // part further down.
    std::string rows;
    for (int r = 1; r < 200; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>row " +
                std::to_string(r) + "</t></is></c></row>";
    const std::string good = BookWithSheetData(dir, "good.xlsx", rows);
    std::string bytes = support::ReadFile(good);
    // Shows that the untouched file opens under the default limits, so the refusals that follow
    // come from the tightened limit or the damage.
    CXlsxBook probe;
    ASSERT_TRUE(probe.Open(good)) << probe.LastError();

    CXlsxBook::Limits few;
    few.maxEntries = 3;
    EXPECT_FALSE(CXlsxBook(few).OpenMemory(bytes.data(), bytes.size()));
    CXlsxBook::Limits small;
    small.maxPartBytes = 2000;
    EXPECT_FALSE(CXlsxBook(small).OpenMemory(bytes.data(), bytes.size()));
    CXlsxBook::Limits tiny;
    tiny.maxFileBytes = 100;
    EXPECT_FALSE(CXlsxBook(tiny).OpenMemory(bytes.data(), bytes.size()));

    // Not a zip, a cut archive, a flipped byte in the compressed sheet (the
    // CRC catches it), no file at all.
    CXlsxBook book;
    EXPECT_FALSE(book.OpenMemory("plain text", 10));
    // A zip keeps its central directory at the end, so the first half of the file has lost it.
    EXPECT_FALSE(book.OpenMemory(bytes.data(), bytes.size() / 2));
    const size_t sheetAt = bytes.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(sheetAt, std::string::npos);
    std::string flipped = bytes;
    // The part name is 24 characters long, so adding 24 steps over it, and 40 more lands inside
    // the data that follows.
    flipped[sheetAt + 24 + 40] ^= 0x55;
    EXPECT_FALSE(book.OpenMemory(flipped.data(), flipped.size()));
    EXPECT_FALSE(book.Open(dir / "missing.xlsx"));
    // A workbook without worksheets.
    const std::string noSheet = BookWithSheetData(dir, "nosheet.xlsx", "");
    ASSERT_TRUE(support::SetXlsxPart(noSheet, "xl/workbook.xml",
                                     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                     "<sheets/></workbook>"));
    EXPECT_FALSE(book.Open(noSheet));
    // The object is usable again after a failure.
    EXPECT_TRUE(book.Open(good));
    EXPECT_EQ(book.Text(199, 1), "row 199");
}

// Saves over the file it was opened from, with edits that hit an existing cell, a gap in a row, a
// missing row, a formula and a place beyond the used area.
TEST(XlsxBook, WrittenCellsReadBackByOpenpyxlAndOthersKept)
{
    NEED_OPENPYXL();
    TempDir dir("xlsx");
    const std::string path = dir / "out.xlsx";
    ASSERT_TRUE(support::MakeXlsx(path, R"(
ws.title = 'Sheet1'
ws['A1'] = 'head'
ws['D1'] = 'keep'
ws['B3'] = 12.5
ws['E5'] = '=B3*2'
ws['A1'].font = openpyxl.styles.Font(bold=True)
other = wb.create_sheet('Other')
other['A1'] = 'second sheet'
)"));
    CXlsxBook book;
    ASSERT_TRUE(book.Open(path)) << book.LastError();
    EXPECT_TRUE(book.SetText(1, 1, "new & <head>"));   // existing cell, styled
    EXPECT_TRUE(book.SetText(1, 3, "  spaced  "));     // new cell between two
    EXPECT_TRUE(book.SetText(2, 2, "中文"));           // new row between two
    EXPECT_TRUE(book.SetText(5, 5, "over formula"));   // replaces a formula
    EXPECT_TRUE(book.SetText(9, 30, "far"));           // past the used area
    // These four must be refused: row 0, a column past the last, a control character that XML 1.0
    // cannot hold, and a text one character over the limit. Two of them aim at A1, whose earlier
    // text must survive, as the comparison after the save shows.
    EXPECT_FALSE(book.SetText(0, 1, "x"));
    EXPECT_FALSE(book.SetText(1, CXlsxBook::kMaxColumn + 1, "x"));
    EXPECT_FALSE(book.SetText(1, 1, std::string("bell\x07")));
    EXPECT_FALSE(book.SetText(1, 1, std::string(CXlsxBook::kMaxCellText + 1, 'x')));
    EXPECT_EQ(book.Text(1, 3), "  spaced  ");
    ASSERT_TRUE(book.Save(path)) << book.LastError();

    const auto cells = support::ReadXlsx(path);
    const std::map<std::string, std::string> want = {
        {"A1", "new & <head>"}, {"C1", "  spaced  "}, {"D1", "keep"}, {"B2", "中文"},
        {"B3", "12.5"},         {"E5", "over formula"}, {"AD9", "far"},
    };
    // Compares the whole map, so a lost cell or an extra one fails too. Column 30 is 26 + 4, hence
    // AD9.
    EXPECT_EQ(cells, want);
    // Our own reader agrees, and the other sheet came through.
    CXlsxBook again;
    ASSERT_TRUE(again.Open(path)) << again.LastError();
    EXPECT_EQ(again.Text(1, 1), "new & <head>");
    EXPECT_EQ(again.Text(1, 3), "  spaced  ");
    EXPECT_EQ(again.Text(9, 30), "far");
    // The snippet runs for its asserts: if one fails, MakeXlsx returns false. The workbook it
    // writes along the way is not used.
    EXPECT_TRUE(support::MakeXlsx(dir / "unused.xlsx", "o = openpyxl.load_workbook('" + path +
                                                           "')\nassert o['Other']['A1'].value == 'second sheet'\n"
                                                           "assert o['Sheet1']['A1'].font.b\n"));
}

TEST(XlsxBook, FailedSaveLeavesTheTargetAndNoTemporaryFile)
{
    NEED_OPENPYXL();
    TempDir dir("xlsx");
    const std::string path = dir / "keep.xlsx";
    ASSERT_TRUE(support::MakeXlsx(path, "ws['A1'] = 'old'"));
    const std::string before = support::ReadFile(path);
    CXlsxBook book;
    ASSERT_TRUE(book.Open(path));
    ASSERT_TRUE(book.SetText(1, 1, "new"));
    EXPECT_FALSE(book.Save(dir / "no/such/folder/out.xlsx"));
    // Root passes over permission bits, so this step would fail for it. For others, mode 0500
    // stops new files from being made in the folder, and the save must fail even though keep.xlsx
    // itself could be written. Mode 0700 is put back because the next steps create folders here.
    if (geteuid() != 0) {
        ::chmod(dir.str().c_str(), 0500);
        EXPECT_FALSE(book.Save(path));
        ::chmod(dir.str().c_str(), 0700);
    }
    // A target that is a folder: the rename fails after the file is written.
    std::filesystem::create_directory(dir / "folder.xlsx");
    std::filesystem::create_directory(dir / "folder.xlsx/inner");
    EXPECT_FALSE(book.Save(dir / "folder.xlsx"));
    EXPECT_EQ(support::ReadFile(path), before);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        (void)e;
        ++entries;
    }
    // The iterator does not go into subfolders, so the inner folder is not counted.
    EXPECT_EQ(entries, 2u); // keep.xlsx and folder.xlsx, no temporary left
}
