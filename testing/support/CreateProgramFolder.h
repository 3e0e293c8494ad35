// A program folder of a test's own for project creation: the buffer
// library, FormatDeck and DrvShared of the build beside it, the settings
// files, and a program data folder ("Pylon") holding the demo chip database
// of the ZT4700 family, the package file and stand-in chip files in "bin".
#pragma once

#include "common/platform/AppDir.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class CreateProgramFolder {
public:
    explicit CreateProgramFolder(const char* tag = "create") : m_dir(std::string("mp_") + tag)
    {
        path = m_dir.str();
        const char* bin = std::getenv("MP_BIN_DIR");
        binDir = bin ? bin : AppDir() + "/../bin";
        pylon = path + "/Pylon";
        std::error_code ec;
        for (const char* lib : {"DataPane.so", "FormatDeck.so", "DrvShared.so"})
            std::filesystem::create_symlink(binDir + "/" + lib, path + "/" + lib, ec);
        std::filesystem::create_directories(path + "/buf", ec);
        std::filesystem::create_directories(path + "/tmp", ec);
        std::filesystem::create_directories(pylon + "/bin", ec);
        std::filesystem::create_symlink(binDir + "/../Pylon/chipdata_ZT4700.dbs", pylon + "/chipdata_ZT4700.dbs", ec);
        std::filesystem::create_symlink(binDir + "/../Pylon/bin/spinor_zt.chk", pylon + "/bin/spinor_zt.chk", ec);
        std::filesystem::create_symlink(binDir + "/../Pylon/bin/nand_zt.chk", pylon + "/bin/nand_zt.chk", ec);
        support::WriteFile(path + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + path + "/buf\n");
        support::WriteFile(path + "/mes/HostLink.ini", "[Config]\nDevType=ZT4700\nPylonPath=" + pylon + "\n");
        support::WriteFile(pylon + "/packetcfg.ini", "[Version]\nBuildVer=9.1\nFirmware_min=1.0.0\nFirmware_max=9.9.9\n");
        // The chip files of the demo flash chip that a project carries.
        support::WriteFile(pylon + "/bin/spinor_zt.ko", "stand-in driver of the SPI NOR chips");
        support::WriteFile(pylon + "/bin/fpga_spi.bin", "stand-in FPGA image of the SPI NOR chips");
        support::WriteFile(pylon + "/bin/app_spinor.bin", "stand-in application of the SPI NOR chips");
        SetAppDir(path);
    }
    ~CreateProgramFolder() { SetAppDir(std::string()); }

    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
    std::string binDir;
    std::string pylon;

private:
    support::TempDir m_dir;
};
