/*
 * Maps a whole regular file into memory and hands it out as a shared object that unmaps it when
 * the last holder lets go. Open only obtains a descriptor and passes it to FromDescriptor, which
 * checks the file, maps it and records its identity; failures of both go through Failed.
 */
#include "MappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::shared_ptr<const MappedFile> Failed(MappedFile::Status why, int errnoValue, MappedFile::Status* status,
                                         int* cause)
{
    if (status) *status = why;
    if (cause) *cause = errnoValue;
    return nullptr;
}
} // namespace

MappedFile::~MappedFile()
{
    // An empty file has no mapping, so there is nothing to release.
    if (m_data) munmap(const_cast<uint8_t*>(m_data), m_size);
}

std::shared_ptr<const MappedFile> MappedFile::Open(const char* path, Status* status, int* cause)
{
    int fd;
    do {
        fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(MAP_OPEN_FAILED, path ? errno : ENOENT, status, cause);
    auto file = FromDescriptor(fd, status, cause);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    return file;
}

std::shared_ptr<const MappedFile> MappedFile::FromDescriptor(int fd, Status* status, int* cause)
{
    struct stat st{};
    if (fstat(fd, &st) != 0) return Failed(MAP_READ_FAILED, errno, status, cause);
    if (!S_ISREG(st.st_mode)) return Failed(MAP_READ_FAILED, EINVAL, status, cause);
    // Checked before the size is narrowed to 32 bits, which would otherwise cut it silently.
    if (st.st_size < 0 || uint64_t(st.st_size) > 0xFFFFFFFFull) return Failed(MAP_READ_FAILED, EFBIG, status, cause);
    std::shared_ptr<MappedFile> file(new MappedFile);
    file->m_size = uint32_t(st.st_size);
    file->m_dev = st.st_dev;
    file->m_ino = st.st_ino;
    // mmap refuses a length of zero, so an empty file succeeds with null data.
    if (file->m_size) {
        // The whole file is wanted, front to back: populate the mapping at
        // once rather than page by page as the bytes are sent.
        void* p = mmap(nullptr, file->m_size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            // errno is saved at once, before a later call can change it.
            const int e = errno;
            file->m_size = 0;
            return Failed(e == ENOMEM ? MAP_NO_MEMORY : MAP_READ_FAILED, e, status, cause);
        }
        madvise(p, file->m_size, MADV_SEQUENTIAL);
        file->m_data = static_cast<const uint8_t*>(p);
    }
    if (status) *status = MAP_OK;
    if (cause) *cause = 0;
    return file;
}
