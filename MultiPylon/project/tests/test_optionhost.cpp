// The Device Option host: loading OptionPane and the chip-lookup callback.
#include "project/CDlgOption.h"
#include "common/ReturnCodes.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using support::LogCapture;
using support::TempDir;

// A missing OptionPane.so must not stop the host from being constructed. It stays unloaded, and
// the command then returns kNotLoaded and logs a line.
TEST(OptionHost, WithoutOptionPaneTheCommandOnlyLogs)
{
    TempDir dir;
    LogCapture log;
    CLogMsg projectLog;
    CDlgOption host(&projectLog, dir.str());
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_TRUE(log.Has("Open DLL Failed : " + dir.str() + "/OptionPane.so", 2)) << log.Text();
    EXPECT_EQ(host.ShowOptionDialog(), rcode::optionhost::kNotLoaded);
    EXPECT_TRUE(log.Has("OptionPane had not loaded yet", 2));
}

TEST(OptionHost, ChipLookupFindsThePluginOrReportsItMissing)
{
    TempDir dir;
    LogCapture log;
    CLogMsg projectLog;
    mkdir((dir.str() + "/bin").c_str(), 0755);
    // This is the only plug-in in the folder. The cases rely on a file system that distinguishes
    // case, since "spinor_zt.ko" must not find it.
    std::ofstream(dir.str() + "/bin/Spinor_ZT.chk") << "x";
    std::ofstream(dir.str() + "/packetcfg.ini") << "[Version]\nBuildVer=V9.9.9\n";

    struct Case {
        const char* algo;
        int result;
        const char* path; // under the data folder; null: left empty
    };
    // A capital ".KO" fails as well, because only the lower-case ending is replaced to form the
    // plug-in's name.
    const Case cases[] = {
        {"Spinor_ZT.ko", 0, "/bin/Spinor_ZT.chk"},  // case kept, ".ko" replaced
        {"spinor_zt.ko", rcode::optionhost::kNoChecksumLibrary, nullptr},
        {"Spinor_ZT.KO", rcode::optionhost::kNoChecksumLibrary, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh host for each case keeps the checksum path of an earlier match from appearing in
        // a later one that should leave it empty.
        CDlgOption host(&projectLog, dir.str());
        host.SetSettingsLoader([&](HostLinkSetting& s) {
            s.PylonPath = dir.str().c_str();
            s.DevType = "P800";
            return 0;
        });
        // Stands in for the chip database. The chip and adapter it receives must be the texts
        // placed in Para() below, and the record it fills supplies the algorithm file and the
        // values expected in info.
        host.SetChipLookup([&](const HostLinkSetting&, const CString& chip, const CString& adapter, ChipRecord& out) {
            EXPECT_STREQ(chip.GetString(), "W25Q128");
            EXPECT_STREQ(adapter.GetString(), "SOP8");
            out.name = chip;
            out.algoFile = c.algo;
            out.buffSize = 0x1000000;
            out.opCfgMask = 0x6B;
            out.drvParam = 0x1234;
            return 0;
        });
        snprintf(host.Para().chipName, sizeof host.Para().chipName, "W25Q128");
        snprintf(host.Para().adapterName, sizeof host.Para().adapterName, "SOP8");
        ChipInfoRecord info{};
        // The callback is called without a host object, just with the address of the host's
        // Para(), and must still reach the loader and lookup set on that host. Both therefore have
        // to be set before this call.
        EXPECT_EQ(CDlgOption::PrepareChecksumDll(&host.Para(), &info), c.result) << c.algo;
        EXPECT_STREQ(host.Para().programVersion, "V9.9.9") << c.algo; // filled either way
        // The chip data is filled in even when no plug-in is found, so kNoChecksumLibrary does not
        // mean that info is empty.
        EXPECT_EQ(info.chipSize, 0x1000000u);
        EXPECT_EQ(info.operationMask, 0x6Bu);
        if (c.path) {
            EXPECT_EQ(std::string(host.Para().checksumPath), dir.str() + c.path);
        } else {
            EXPECT_STREQ(host.Para().checksumPath, "");
            EXPECT_TRUE(log.Has("Can't Find Checksum Dll, Name=", 0));
        }
    }
    // A lookup failure comes back unchanged and fills nothing.
    CDlgOption host(&projectLog, dir.str());
    host.SetSettingsLoader([](HostLinkSetting&) { return 0; });
    host.SetChipLookup([](const HostLinkSetting&, const CString&, const CString&, ChipRecord&) {
        return rcode::chipdb::kNotUnique;
    });
    ChipInfoRecord info{};
    EXPECT_EQ(CDlgOption::PrepareChecksumDll(&host.Para(), &info), rcode::chipdb::kNotUnique);
    // A null version shows that a failed lookup ends the call before packetcfg.ini is used.
    EXPECT_EQ(host.Para().programVersion, nullptr);
}

TEST(OptionHost, LoadsTheRealOptionPane)
{
    const char* bin = getenv("MP_BIN_DIR");
    // GTEST_SKIP leaves the test at once, so the load is tried only when MP_BIN_DIR names a folder
    // that contains OptionPane.so.
    if (!bin) GTEST_SKIP() << "MP_BIN_DIR not set";
    struct stat st {};
    if (stat((std::string(bin) + "/OptionPane.so").c_str(), &st) != 0) GTEST_SKIP() << "no OptionPane.so";
    CLogMsg projectLog;
    CDlgOption host(&projectLog, bin);
    EXPECT_TRUE(host.IsLoaded());
}

} // namespace
