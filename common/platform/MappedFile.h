// A whole file mapped read-only. The pages are those of the system's file
// cache: any number of readers share one copy, and sending the bytes to a
// socket copies them once, straight from the cache. Only regular files of
// up to 4 GiB - 1 bytes are mapped, so their size fits the 32-bit lengths
// of the records and commands that carry them.
//
// The mapping sees the file as it is: a file rewritten in place while it is
// mapped changes under its readers, so the program replaces the files it
// writes by renaming a finished one over them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

class MappedFile {
public:
    enum Status {
        MAP_OK = 0,
        MAP_OPEN_FAILED,  // the file cannot be opened; the cause is errno's
        MAP_NO_MEMORY,    // no address space for the mapping
        MAP_READ_FAILED,  // not a regular file, too large, or not mappable
    };

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens and maps the file. On failure null, with the reason in *status
    // and errno of the failed step in *cause (both optional).
    static std::shared_ptr<const MappedFile> Open(const char* path, Status* status, int* cause);
    // The same for a file already open (the descriptor stays the caller's).
    static std::shared_ptr<const MappedFile> FromDescriptor(int fd, Status* status, int* cause);

    // Null for an empty file.
    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    // Identity of the file that was mapped: device and inode number.
    dev_t Device() const { return m_dev; }
    ino_t Inode() const { return m_ino; }

private:
    MappedFile() = default;

    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};
