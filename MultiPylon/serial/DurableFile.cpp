/*
 * Puts files under their final names by rename, which swaps the target in one step, and then
 * flushes the target's folder, because the new name is an entry of that folder.
 */
#include "DurableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The folder's entries on the disk, after a rename into it.
void FlushFolderOf(const std::string& path)
{
    std::string dir = ".";
    const auto slash = path.rfind('/');
    // "/a/b" flushes "/a", "/a" flushes "/", and a bare name flushes the current folder.
    if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
} // namespace

int WriteFileDurable(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // A name beside the target keeps both on one file system, which rename needs.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return errno;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // The bytes must be on the disk before the rename, or a power cut could leave the target's
    // name on an incomplete file.
    if (!err && ::fsync(fd) != 0) err = errno;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(name.data(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(name.data());
        return err;
    }
    FlushFolderOf(path);
    return 0;
}

int RenameFileDurable(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    FlushFolderOf(to);
    return 0;
}
