// mesbooks --bin <program folder> <output folder>: writes the demo workbooks
// of the workbook-based MES types. The demo projects are made with the
// project maker under projects/<software code>/ carrying the buffer checksum
// that project creation computes with the chip's checksum plug-in, loaded
// again as the program loads them (the checksum a load compares), and listed in
// SoftCode.xlsx (软件编码, 工程文件名称, 校验码) and BarCode.xlsx (整机编码,
// 条形码特征, 软件编码). Workbooks are written beside their final names and
// renamed over them, so a failed run leaves no half-written workbook.
#include "common/platform/AppDir.h"
#include "project/CIDataAccess.h"
#include "project/CProjInfo.h"
#include "project/HostLinkSetting.h"
#include "projmaker/DemoProjects.h"

#include <xlsxwriter.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The demo products: one row of each workbook per project, each the demo
// flash project with its own buffer pattern (so its own checksum).
struct Product {
    const char* softwareCode;
    uint64_t patternBytes;
    const char* machineCode;
    const char* feature;       // five characters
};
const Product kProducts[] = {
    {"SWF1001", 0x10000, "M-FLASH-01", "K7Q2X"},
    {"SWF1002", 0x1000, "M-FLASH-02", "P3R8T"},
};

bool WriteBook(const std::string& path, const std::vector<std::vector<std::string>>& rows)
{
    const std::string tmp = path + ".part";
    lxw_workbook* book = workbook_new(tmp.c_str());
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c].c_str(), nullptr);
    worksheet_set_column(sheet, 0, 2, 22, nullptr);
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::remove(tmp.c_str());
        return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "--bin") != 0) {
        std::fprintf(stderr, "usage: mesbooks --bin <program folder> <output folder>\n");
        return 2;
    }
    const std::string bin = fs::absolute(argv[2]).string();
    const std::string out = fs::absolute(argv[3]).string();
    std::error_code ec;
    fs::create_directories(out, ec);
    // A program folder of the tool's own for the loads: the buffer library
    // of the build and a buffer folder.
    const std::string home = out + "/.load";
    fs::remove_all(home, ec);
    fs::create_directories(home + "/buf", ec);
    fs::create_symlink(bin + "/DataPane.so", home + "/DataPane.so", ec);
    std::ofstream(home + "/MultiCfg.ini") << "[Buffer]\nBuffPath=" << home << "/buf\n";
    SetAppDir(home);

    std::vector<std::vector<std::string>> soft = {{"软件编码", "工程文件名称", "校验码"}};
    std::vector<std::vector<std::string>> bar = {{"整机编码", "条形码特征", "软件编码"}};
    int failures = 0;
    for (const Product& p : kProducts) {
        DemoProjectSpec spec;
        DemoSpecByName("flash", spec);
        spec.patternBytes = p.patternBytes;
        const std::string folder = out + "/projects/" + p.softwareCode;
        fs::create_directories(folder, ec);
        const std::string file = "flash.pyj";
        const CString path(folder + "/" + file);
        CString error;
        if (MakeProject(path, spec, CString(bin + "/../Pylon"), error) != 0) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.GetString());
            ++failures;
            continue;
        }
        // The checksum as creation computes it over the loaded buffer, then
        // the project again with it.
        CProjInfo& project = GProjInfo();
        HostLinkSetting setting;
        setting.PylonPath = CString(bin + "/../Pylon");
        setting.DevType = spec.model;
        ChipRecord chip;
        CLogMsg quiet;
        uint64_t checksum = 0;
        if (project.LoadProjectFile(path) != 0 || GetChipInfo(setting, spec.chipName, spec.adapter, chip, &quiet) != 0 ||
            project.m_options.CalcChecksumWithDll(setting, chip, &project.m_spcData, project.GetDataBuffer(), checksum) != 0) {
            std::fprintf(stderr, "%s: no checksum\n", file.c_str());
            ++failures;
            continue;
        }
        project.Reset();
        spec.checksum = checksum;
        if (MakeProject(path, spec, CString(bin + "/../Pylon"), error) != 0 || project.LoadProjectFile(path) != 0 ||
            project.m_options.m_checksum != checksum) {
            std::fprintf(stderr, "%s: the project does not load with its checksum\n", file.c_str());
            ++failures;
            continue;
        }
        char sum[32];
        std::snprintf(sum, sizeof sum, "%" PRIX64 "H", project.m_options.m_checksum);
        project.Reset();
        soft.push_back({p.softwareCode, file, sum});
        bar.push_back({p.machineCode, p.feature, p.softwareCode});
    }
    fs::remove_all(home, ec);
    if (failures) return 1;
    if (!WriteBook(out + "/SoftCode.xlsx", soft) || !WriteBook(out + "/BarCode.xlsx", bar)) {
        std::fprintf(stderr, "cannot write the workbooks in %s\n", out.c_str());
        return 1;
    }
    std::printf("%s/SoftCode.xlsx\n%s/BarCode.xlsx\n", out.c_str(), out.c_str());
    return 0;
}
