// projmaker [--pylon <folder>] <folder>: writes the demo projects flash.pyj,
// password.pyj (password "123456") and emmc.pyj into the folder, from the
// demo chip databases (default: <program folder>/../Pylon).
#include "AppDir.h"
#include "DemoProjects.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string pylon = AppDir() + "/../Pylon";
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--pylon") == 0) {
        pylon = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: projmaker [--pylon <folder>] <output folder>\n");
        return 2;
    }
    const std::string out = argv[i];
    int failures = 0;
    for (const char* name : {"flash", "password", "emmc"}) {
        DemoProjectSpec spec;
        DemoSpecByName(name, spec);
        CString error;
        const std::string path = out + "/" + name + ".pyj";
        if (MakeProject(CString(path), spec, CString(pylon), error) != 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.GetString());
            ++failures;
        } else {
            std::printf("%s\n", path.c_str());
        }
    }
    return failures ? 1 : 0;
}
