// ReportLib/ReportConfig.json as it is found beside the program, read by
// the report save of a project in format 1: any text gives a result code,
// never a throw out of the save (which once ended every later project load
// of the server). No plug-in lies beside this program folder, so a
// configuration that names one is refused after it has been read.
#include "common/platform/AppDir.h"
#include "site/CReporter.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static support::TempDir app("fuzzreportcfg");
    static const std::string config = [] {
        SetAppDir(app.str());
        std::filesystem::create_directories(app.path / "ReportLib");
        return app / "ReportLib/ReportConfig.json";
    }();
    if (size > (1u << 20)) return 0;
    if (std::FILE* f = std::fopen(config.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CString path;
    CReporter::GetInstance().AutoSaveReport(path, "fuzz", 1, 1, 1);
    return 0;
}
