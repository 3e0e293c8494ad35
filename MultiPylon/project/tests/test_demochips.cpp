// The demo chip databases the build ships, chip by chip: the class that each
// chip's programming type gives it (which decides whether a remote creation
// makes its project from an eMMC master card), and the programmer files and
// checksum plug-in its project is made from, in the data folder beside them.
#include "project/CChipOption.h"
#include "project/CIDataAccess.h"
#include "project/HostLinkSetting.h"
#include "support/ProjTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct ShippedChip {
    std::string db, model, name, adapter, kind;
    uint32_t progType = 0;
    int sockets = 0;
    std::vector<std::string> files;   // programmer files named by the row
};

// Every chip row of every shipped database, read with SQLite itself.
std::vector<ShippedChip> ShippedChips()
{
    const struct { const char* db; const char* model; } dbs[] = {
        {"chipdata_ZT4700.dbs", "ZT4700"}, {"chipdata_ZT4100.dbs", ""}, {"DB23V.dbs", "ZT4100"}};
    const char* sql =
        "SELECT chip.name, adapter.name, chiptype.name, chip.progtype, adapter.sockets, algofile.name, fpgafile.name,"
        " appfile.name, (SELECT name FROM fpgafile WHERE id = chip.fpgafile2id) FROM chip"
        " JOIN adapter ON adapter.id = chip.adapterid JOIN chiptype ON chiptype.id = chip.typeid"
        " JOIN algofile ON algofile.id = chip.algofileid JOIN fpgafile ON fpgafile.id = chip.fpgafileid"
        " JOIN appfile ON appfile.id = chip.appfileid";
    std::vector<ShippedChip> out;
    for (const auto& d : dbs) {
        const std::string path = DemoPylonDir() + "/" + d.db;
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << path;
        auto text = [&](int col) {
            const unsigned char* t = sqlite3_column_text(st, col);
            return std::string(t ? reinterpret_cast<const char*>(t) : "");
        };
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            ShippedChip c;
            c.db = d.db;
            c.model = d.model;
            c.name = text(0);
            c.adapter = text(1);
            c.kind = text(2);
            c.progType = uint32_t(sqlite3_column_int64(st, 3));
            c.sockets = sqlite3_column_int(st, 4);
            for (int col : {5, 6, 7, 8})
                if (!text(col).empty()) c.files.push_back(text(col));
            out.push_back(c);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    return out;
}

} // namespace

// Bits 24-31 of the programming type are the chip's class; the program tells
// class 3 apart (an eMMC chip), and every chip must say the class of its
// kind, or a remote creation of an MCU takes the master-card route.
TEST(DemoChips, EveryShippedChipHasTheClassOfItsKind)
{
    const std::map<std::string, uint32_t> classOfKind = {
        {"SPI NOR", 1}, {"Serial EEPROM", 2}, {"eMMC", 3}, {"NAND", 4}, {"MCU", 5}};
    const std::vector<ShippedChip> chips = ShippedChips();
    ASSERT_FALSE(chips.empty());
    std::set<std::string> kinds;
    for (const ShippedChip& c : chips) {
        SCOPED_TRACE(c.db + ": " + c.name + " on " + c.adapter);
        const auto k = classOfKind.find(c.kind);
        ASSERT_NE(k, classOfKind.end()) << "no class known for the kind " << c.kind;
        kinds.insert(c.kind);
        EXPECT_EQ(c.progType >> 24, k->second) << std::hex << c.progType;
        // The low byte makes a project enable every socket of the adapter.
        if (c.sockets > 1) {
            EXPECT_NE(c.progType & 0xFF, 0u) << std::hex << c.progType;
        }
        // And the program reads it so, where the lookup finds the chip (two
        // demo rows are there to be refused by it).
        HostLinkSetting s;
        s.PylonPath = DemoPylonDir().c_str();
        s.DevType = c.model.c_str();
        ChipRecord r;
        if (GetChipInfo(s, c.name.c_str(), c.adapter.c_str(), r) == 0) {
            EXPECT_EQ(r.IsEMMC(), c.kind == "eMMC");
        }
    }
    EXPECT_EQ(kinds.size(), classOfKind.size());
}

// A project is made from the chip's programmer files and summed by its
// checksum plug-in, all taken from the bin folder of the data folder; an
// eMMC master card is made with the programmer application "burn.app", and
// the card's project takes its (empty) buffer description from the driver's
// extension data.
TEST(DemoChips, EveryShippedChipHasItsFilesInTheDataFolder)
{
    const std::string bin = DemoPylonDir() + "/bin/";
    for (const ShippedChip& c : ShippedChips()) {
        SCOPED_TRACE(c.db + ": " + c.name + " on " + c.adapter);
        std::vector<std::string> files = c.files;
        if (c.kind == "eMMC") {
            files.push_back("burn.app");
            files.push_back(c.files.front().substr(0, c.files.front().rfind('.')) + ".extdata");
        }
        for (const std::string& f : files) EXPECT_TRUE(std::filesystem::is_regular_file(bin + f)) << f;
        const CString plugin = CChipOption::GetChecksumPluginPath(DemoPylonDir().c_str(), c.files.front().c_str());
        EXPECT_TRUE(std::filesystem::is_regular_file(plugin.str())) << plugin.str();
    }
}
