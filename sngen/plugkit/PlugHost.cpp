/*
 * Ties a plug-in to the program that loaded it: finds the program folder from the library's own
 * path, shows boxes through a function the program exports, and builds log names and time texts
 * from the local clock.
 */
#include "PlugHost.h"

#include "common/abi/HostMsgBoxApi.h"
#include "common/platform/MsgBoxHook.h"

#include <dlfcn.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

std::string PlugHostDir()
{
    Dl_info info{};
    // The address of this function makes dladdr name the file that contains it.
    if (!dladdr(reinterpret_cast<void*>(&PlugHostDir), &info) || !info.dli_fname) return ".";
    std::error_code ec;
    // Made absolute first because two parent steps follow: /app/sngen/x.so gives /app/sngen, then
    // /app.
    std::filesystem::path self = std::filesystem::absolute(info.dli_fname, ec);
    const std::string dir = self.parent_path().parent_path().string();
    return dir.empty() ? "." : dir;
}

int PlugMessageBox(const std::string& text, const std::string& caption, unsigned type, CLogFile* log)
{
    auto host = reinterpret_cast<MpHostMessageBoxFn>(dlsym(RTLD_DEFAULT, MP_HOST_MESSAGE_BOX));
    if (host) return host(text.c_str(), caption.c_str(), type);
    if (log) log->PrintLog(2, "MessageBox: %s", text.c_str());
    return SafeMsgBoxAnswer(type);
}

static std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

void OpenPlugLog(CLogFile& log)
{
    const std::tm tm = LocalNow();
    char name[96];
    std::snprintf(name, sizeof name, "/sngen/%d%02d%02d_%02d%02d%02d.txt", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The box gets no log here, since the log is what failed to open.
    if (log.Open(CString(PlugHostDir() + name)) != 0) PlugMessageBox("打开日志文件失败", "", MB_ICONERROR);
}

std::string PlugTimeText()
{
    const std::tm tm = LocalNow();
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}
