// Linked into every program of the address-sanitizer build. GCC's UBSan
// runtime (libubsan, loaded beside libasan) writes its reports to standard
// error whatever log_path UBSAN_OPTIONS names: its call that would set the
// path is bound to libasan's function of that name, which routes ASan's
// reports, not its own. This gives libubsan's own function the log_path,
// so that the tests find a program's UBSan report where its other reports
// go. A program without libubsan loaded is left as it is.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

__attribute__((constructor)) void SetUbsanLogPath()
{
    const char* options = std::getenv("UBSAN_OPTIONS");
    if (!options) return;
    // The last log_path wins, as the runtime reads its options.
    std::string path;
    for (const char* at = options; (at = std::strstr(at, "log_path=")) != nullptr; at += 9) {
        if (at != options && at[-1] != ':') continue;
        const char* value = at + 9;
        path.assign(value, std::strcspn(value, ":"));
    }
    if (path.empty()) return;
    void* ubsan = ::dlopen("libubsan.so.1", RTLD_NOLOAD | RTLD_NOW);
    if (!ubsan) return;
    using SetReportPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetReportPath>(::dlsym(ubsan, "__sanitizer_set_report_path"))) set(path.c_str());
    ::dlclose(ubsan);
}

} // namespace
