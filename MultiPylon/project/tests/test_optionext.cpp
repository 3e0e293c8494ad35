/*
 * Tests the chip option database at two levels: COptionExtDB, which opens the file, upgrades its
 * schema and runs the queries, and COptionExtApp, which finds the file under a folder and looks up
 * one chip and adapter pair. Each test builds a database from the same rows in a temporary folder,
 * except the last, which covers a missing and an unreadable file. The two Open methods report
 * success differently: 0 from the database class and 1 from the application class.
 */
#include "project/COptionExtApp.h"
#include "support/OptTestUtil.h"
#include "common/ReturnCodes.h"

#include <fstream>

using namespace opttest;

namespace {

// The rows include deliberate duplicates: two adapters named "DUP", and two "TWICE" chips on
// adapter 2. The insert does not name EraseOpt, so it works with or without that column and leaves
// its value to the default.
const std::vector<std::string> kRows = {
    "INSERT INTO ManuTable VALUES (1, 'Winbond'), (2, 'Atmel')",
    "INSERT INTO AdapterTable VALUES (1, 'ADP-SOP8', 8), (2, 'ADP-TSOP48', 8), (3, 'DUP', 1), (4, 'DUP', 1)",
    "INSERT INTO OptionExtTable (ID, ChipName, ManuID, AdapterID, HiLoVerify) VALUES "
    "(10, 'W25Q128', 1, 1, 3), (11, 'AT24C02', 2, 1, 1), (12, 'O''Brien', 1, 2, 2), (13, 'TWICE', 1, 2, 0), "
    "(14, 'TWICE', 1, 2, 1), (15, 'A25', 1, 1, 0)",
};

} // namespace

TEST(OptionExtDb, OlderSchemaGainsEraseOptOnOpen)
{
    TempDir dir;
    MakeOptionExtDb(dir.path, false, kRows);
    COptionExtDB db;
    ASSERT_EQ(db.Open(COptionExtApp::MakePath(dir.str())), 0);
    OptionExtRowList rows;
    ASSERT_EQ(db.ListChips(OptionExtFilter(), rows), 0);
    ASSERT_EQ(rows.size(), 6u);
    // Manufacturer first, then chip name.
    EXPECT_EQ(rows[0].ManuName, "Atmel");
    // Winbond's chips follow by name, not by ID: A25 has ID 15 and still comes before O'Brien with
    // ID 12.
    EXPECT_EQ(rows[1].ChipName, "A25");
    EXPECT_EQ(rows[2].ChipName, "O'Brien");
    for (const auto& r : rows) EXPECT_EQ(r.EraseOpt, 2u) << r.ChipName.GetString();

    // The column stays: a second open finds it and changes nothing.
    db.Close();
    ASSERT_EQ(db.Open(COptionExtApp::MakePath(dir.str())), 0);
    sqlite3* raw = nullptr;
    // A separate connection looks at the file itself, so the column is seen without the class that
    // adds it.
    ASSERT_EQ(sqlite3_open((dir.path / "extend/OptionExt.db").c_str(), &raw), SQLITE_OK);
    Exec(raw, "SELECT EraseOpt FROM OptionExtTable");
    sqlite3_close(raw);
}

TEST(OptionExtDb, ChipLookups)
{
    TempDir dir;
    MakeOptionExtDb(dir.path, true, kRows);
    COptionExtApp app;
    ASSERT_EQ(app.Open(dir.str()), 1);

    struct Case {
        const char* chip;
        const char* adapter;
        int result;
        uint32_t hiLo;
        const char* err;
    } cases[] = {
        {"W25Q128", "ADP-SOP8", 1, 3, ""},
        {"O'Brien", "ADP-TSOP48", 1, 2, ""},                       // a quote matches literally
        {"x' OR '1'='1", "ADP-SOP8", 0, 0, ""},                    // and is never statement text
        {"W25Q128", "NO-SUCH-ADAPTER", 0, 0, ""},                  // looked up with adapter id 0
        {"W25Q128", "DUP", -7, 0, "Find AdapterName=DUP Failed"},  // two adapter rows of that name
        {"TWICE", "ADP-TSOP48", -6, 0, "ChipItem To Be Searched Has More Than One, Find Count=2"},
    };
    for (const auto& c : cases) {
        // The pair is set first and then looked up. The result is 1 for a match, 0 for none and
        // negative for an error.
        app.SetChip(c.chip, c.adapter);
        OptionExtRow row;
        // 99 is a value no row has. In the not-found cases the row must come back with EraseOpt 2
        // and HiLoVerify 0, so the lookup fills in defaults and does not leave the caller's
        // values.
        row.EraseOpt = 99;
        EXPECT_EQ(app.GetChipOption(row), c.result) << c.chip << " / " << c.adapter;
        if (c.result >= 0) {
            EXPECT_EQ(row.HiLoVerify, c.hiLo) << c.chip;
            EXPECT_EQ(row.EraseOpt, 2u) << c.chip;
        }
        if (c.result < 0) {
            EXPECT_EQ(app.GetErrMsg(), c.err);
        }
    }
}

TEST(OptionExtDb, NameTableLookups)
{
    TempDir dir;
    MakeOptionExtDb(dir.path, true, kRows);
    COptionExtDB db;
    ASSERT_EQ(db.Open(COptionExtApp::MakePath(dir.str())), 0);
    NamedRow row;
    EXPECT_EQ(db.GetNamedRow(COptionExtDB::kManuTable, "Atmel", row), 0);
    EXPECT_EQ(row.ID, 2u);
    EXPECT_EQ(db.GetNamedRow(COptionExtDB::kAdapterTable, "DUP", row), rcode::optdb::kDuplicate);
    EXPECT_EQ(db.GetErrMsg(), "出现了2个相同的项 DUP");
    // Only the fixed tables can be named.
    EXPECT_EQ(db.GetNamedRow("OptionExtTable; DROP TABLE ManuTable", "x", row), -1);
    // Repeating a good lookup shows that ManuTable still exists and that the refused call did not
    // leave the connection unusable.
    EXPECT_EQ(db.GetNamedRow(COptionExtDB::kManuTable, "Atmel", row), 0);
}

TEST(OptionExtDb, MissingOrBrokenFileStaysClosed)
{
    TempDir dir;
    COptionExtApp app;
    EXPECT_EQ(app.Open(dir.str()), 0);
    EXPECT_FALSE(fs::exists(dir.path / "extend/OptionExt.db"));   // never created
    OptionExtRow row;
    // With no database open the row is left as it was, unlike a lookup in an open database that
    // finds nothing, which resets it.
    row.HiLoVerify = 7;
    app.SetChip("W25Q128", "ADP-SOP8");
    EXPECT_EQ(app.GetChipOption(row), 0);
    EXPECT_EQ(row.HiLoVerify, 7u);   // untouched
    EXPECT_EQ(app.GetErrMsg(), "");

    fs::create_directories(dir.path / "extend");
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before Open reads it.
    std::ofstream(dir.path / "extend/OptionExt.db") << "this is not a database, just text of some length......";
    EXPECT_EQ(app.Open(dir.str()), 0);
}
