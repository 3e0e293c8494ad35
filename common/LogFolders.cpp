#include "LogFolders.h"
#include "common/platform/AppDir.h"
#include "CLogMsg.h"
#include "common/platform/IniFile.h"
#include "common/platform/TimeUtil.h"
#include "common/ReturnCodes.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct SiteLog {
    std::mutex mx;     // one line at a time, from the worker or the panel
    int fd = -1;
    std::string path;
    ~SiteLog()
    {
        if (fd >= 0) ::close(fd);
    }
};

std::mutex g_mx;       // the folder state and the site-log table
std::string g_root;
int g_expiryDays = 0;
std::string g_current;
std::map<std::string, std::shared_ptr<SiteLog>> g_sites;

bool StartsWithDot(const std::string& s) { return !s.empty() && s[0] == '.'; }

// The root as the folders under it are named: a root starting with '.' is
// relative to the program folder.
std::string ResolvedRoot(const std::string& root)
{
    return StartsWithDot(root) ? AppDir() + "/" + root : root;
}

// A name from a site alias or a project must stay one file name.
std::string FileNamePart(const CString& text)
{
    std::string s = text.str();
    for (char& c : s)
        if (c == '/' || c == '\\') c = '_';
    return s;
}

std::time_t CreationTime(int dirFd, const char* name)
{
    struct statx sx;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_BTIME) return std::time_t(sx.stx_btime.tv_sec);
        // File systems without a birth time: a day folder's last change is
        // no earlier than its creation, so it is never deleted too early.
        return std::time_t(sx.stx_mtime.tv_sec);
    }
    return std::time_t(-1);
}

// Removes the entry "name" of the open folder dirFd with everything below it,
// through descriptors opened without following links: a link is removed as a
// link, never the place it points to. Read-only entries go too.
bool RemoveTree(int dirFd, const char* name)
{
    if (::unlinkat(dirFd, name, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
    int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        ::fchmodat(dirFd, name, 0700, 0);
        fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0700) != 0700) ::fchmod(fd, st.st_mode | 0700);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!RemoveTree(::dirfd(d), e->d_name)) ok = false;
    }
    ::closedir(d);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}
} // namespace

int LoadLogConfig(CString* note)
{
    std::string ini = AppDir() + "/MultiCfg.ini";
    CIniFile file;
    file.Load(ini);
    const std::string defaultRoot = AppDir() + "/log";
    std::string root = defaultRoot;
    if (file.Has("Log", "LogPath")) {
        root = file.Get("Log", "LogPath", "");
        if (root.empty()) {
            // An empty root would put the day folders at the top of the file
            // system; the logs stay in the program's own folder instead.
            if (note) note->Format("[Log] LogPath Is Empty, The Logs Are Written To %s", defaultRoot.c_str());
            std::lock_guard<std::mutex> l(g_mx);
            g_root = defaultRoot;
            return rcode::settings::kRequiredEmpty;
        }
        if (root.size() > 259) root.resize(259);
        root = ToNativePath(root);
    }
    int sizeMb = IniGetInt(CString(ini), "Log", "LogSize", 1);
    int days = IniGetInt(CString(ini), "Log", "LogDay", 0);
    if (days < 0) {
        // Every folder is older than a negative number of days, today's too.
        if (note) note->Format("[Log] LogDay %d Is Below 0, No Log Folder Is Deleted", days);
        days = 0;
    }
    // 64 bits: 4096 MB and more must not wrap to a small limit; a negative
    // size means never, as 0 does.
    CLogMsg::SetRollOverLimit(sizeMb > 0 ? uint64_t(sizeMb) * 1048576u : 0);
    std::lock_guard<std::mutex> l(g_mx);
    g_root = root;
    g_expiryDays = days;
    return rcode::kOk;
}

CString GetLogPath()
{
    std::lock_guard<std::mutex> l(g_mx);
    return CString(g_root);
}

int GetLogExpiryDays()
{
    std::lock_guard<std::mutex> l(g_mx);
    return g_expiryDays;
}

bool IsDayFolderName(const std::string& name)
{
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (name[i] < '0' || name[i] > '9') return false;
    int month = (name[5] - '0') * 10 + (name[6] - '0');
    int day = (name[8] - '0') * 10 + (name[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

int DeleteExpiredLogs() { return DeleteExpiredLogs(std::time(nullptr)); }

int DeleteExpiredLogs(std::time_t now)
{
    std::string root;
    int days;
    {
        std::lock_guard<std::mutex> l(g_mx);
        root = g_root;
        days = g_expiryDays;
    }
    if (days == 0) return rcode::kOk;
    std::string dir = ResolvedRoot(root);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        return rcode::settings::kLogRootUnlisted;
    }
    int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || !IsDayFolderName(e->d_name)) continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::time_t created = CreationTime(dfd, e->d_name);
        if (created == std::time_t(-1) || now < created) continue;
        long long age = (long long)(now - created) / 86400;
        if (age > days) RemoveTree(dfd, e->d_name);
    }
    ::closedir(d);
    return rcode::kOk;
}

int CreateLogFolder(CString& folder, const CString& name)
{
    std::string root;
    {
        std::lock_guard<std::mutex> l(g_mx);
        root = g_root;
    }
    std::string path = ResolvedRoot(root) + "/" + ToNativePath(name.str());
    int rc = rcode::kOk;
    if (::mkdir(path.c_str(), 0755) != 0 && errno == ENOENT) rc = rcode::settings::kLogPathMissing;
    folder = CString(path);
    std::lock_guard<std::mutex> l(g_mx);
    g_current = path;
    return rc;
}

CString GetCurrentLogFolder()
{
    std::lock_guard<std::mutex> l(g_mx);
    return CString(g_current);
}

int StartRunLog(CLogMsg* owner, CBaseView* sink)
{
    CString note;
    LoadLogConfig(&note);
    DeleteExpiredLogs();
    SYSTEMTIME st;
    CLogMsg::LogLocalTime(&st);
    CString day, folder, path;
    day.Format("%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    int folderRc = CreateLogFolder(folder, day);
    path.Format("%s/log_%02d-%02d-%02d.html", folder.GetString(), st.wHour, st.wMinute, st.wSecond);
    int rc = CLogMsg::InitLog(owner, path, sink);
    // Logged after the run log is set up, so that the sink shows it.
    if (folderRc == rcode::settings::kLogPathMissing && owner)
        owner->PrintLog(LOG_ERROR, "Sorry, Can't Find Log Path %s", folder.GetString());
    if (!note.IsEmpty() && owner) owner->PrintLog(LOG_WARNING, "%s", note.GetString());
    return rc;
}

void OpenSiteLog(const CString& site, const CString& projectName)
{
    if (site.IsEmpty() || projectName.IsEmpty()) return;
    std::lock_guard<std::mutex> l(g_mx);
    if (g_sites.count(site.str())) return;
    auto entry = std::make_shared<SiteLog>();
    SYSTEMTIME st;
    CLogMsg::LogLocalTime(&st);
    CString path;
    path.Format("%s/%s-SiteLog-%02d-%02d-%02d-%s.txt", g_current.c_str(), FileNamePart(projectName).c_str(),
                st.wHour, st.wMinute, st.wSecond, FileNamePart(site).c_str());
    entry->path = path.str();
    entry->fd = ::open(entry->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    g_sites[site.str()] = std::move(entry);
}

void PrintSiteLog(int level, const CString& site, const char* fmt, ...)
{
    if (site.IsEmpty()) return;
    std::shared_ptr<SiteLog> entry;
    {
        std::lock_guard<std::mutex> l(g_mx);
        auto it = g_sites.find(site.str());
        if (it == g_sites.end()) return;
        entry = it->second;
    }
    char line[CLogMsg::kLineBufferSize];
    va_list ap;
    va_start(ap, fmt);
    int len = CLogMsg::FormatLine(line, level, fmt, ap, nullptr);
    va_end(ap);
    if (len < 0) return;
    std::memcpy(line + len, "\r\n", 3);
    len += 2;
    std::lock_guard<std::mutex> l(entry->mx);
    if (entry->fd < 0) return;
    const char* p = line;
    while (len > 0) {
        ssize_t n = ::write(entry->fd, p, size_t(len));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        len -= int(n);
    }
}

void CloseSiteLog(const CString& site)
{
    if (site.IsEmpty()) return;
    std::shared_ptr<SiteLog> entry;
    {
        std::lock_guard<std::mutex> l(g_mx);
        auto it = g_sites.find(site.str());
        if (it == g_sites.end()) return;
        entry = std::move(it->second);
        g_sites.erase(it);
    }
    // A line being written by another thread finishes first.
    std::lock_guard<std::mutex> l(entry->mx);
    if (entry->fd >= 0) {
        ::fdatasync(entry->fd);
        ::close(entry->fd);
        entry->fd = -1;
    }
}

CString GetSiteLogPath(const CString& site)
{
    std::lock_guard<std::mutex> l(g_mx);
    auto it = g_sites.find(site.str());
    return it == g_sites.end() || it->second->fd < 0 ? CString() : CString(it->second->path);
}
