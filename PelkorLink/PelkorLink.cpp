// PelkorLink's exports. The settings are read when the library is loaded,
// from the folder of the loaded module, but only when it was loaded under
// its own name PelkorLink.so.
#include "CPelkorLink.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace {

CPelkorLink& Link()
{
    static CPelkorLink link;
    return link;
}

__attribute__((constructor)) void LoadSettings()
{
    std::string folder;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadSettings), &info) && info.dli_fname) {
        const std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name == "PelkorLink.so") folder = slash == std::string::npos ? "." : path.substr(0, slash);
    }
    char host[260] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    Link().Load(folder, host);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int GETRECORD(const char* input, char* output, char* error)
{
    return Link().GetRecord(input, output, error);
}

extern "C" __attribute__((visibility("default"))) int REPORTRESULT(const char* input, char* error)
{
    return Link().ReportResult(input, error);
}
