/*
 * Wraps one stdio stream that the object owns from Open or Attach until Close or destruction.
 * Without a stream, the calls return false or 0. On a file opened for reading and writing, stdio
 * needs a Seek or Flush between a write and the next read.
 */
#include "CBinFile.h"

#include <cerrno>
#include <sys/stat.h>

bool CBinFile::Open(const CString& path, Mode mode)
{
    Close();
    const char* how = mode == modeRead ? "rb" : mode == modeWrite ? "wb" : "r+b";
    m_fp = std::fopen(path, how);
    if (!m_fp) return false;
    // A folder opens for reading on Linux; it is no file for us.
    struct stat st {};
    if (::fstat(fileno(m_fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(m_fp);
        m_fp = nullptr;
        // Set after fclose, which may itself change errno.
        errno = EISDIR;
        return false;
    }
    return true;
}

void CBinFile::Close()
{
    if (m_fp) std::fclose(m_fp);
    m_fp = nullptr;
}

size_t CBinFile::Read(void* data, size_t count)
{
    if (!m_fp || !data || count == 0) return 0;
    return std::fread(data, 1, count, m_fp);
}

bool CBinFile::Write(const void* data, size_t count)
{
    if (!m_fp) return false;
    if (count == 0) return true;
    // A short write returns false, though part of the data may already have been written.
    return data && std::fwrite(data, 1, count, m_fp) == count;
}

bool CBinFile::Seek(uint64_t offset)
{
    return m_fp && offset <= uint64_t(INT64_MAX) && ::fseeko(m_fp, off_t(offset), SEEK_SET) == 0;
}

bool CBinFile::SeekToEnd() { return m_fp && ::fseeko(m_fp, 0, SEEK_END) == 0; }

uint64_t CBinFile::GetPosition() const
{
    if (!m_fp) return 0;
    off_t p = ::ftello(m_fp);
    return p < 0 ? 0 : uint64_t(p);
}

uint64_t CBinFile::GetLength() const
{
    if (!m_fp) return 0;
    off_t here = ::ftello(m_fp);
    // Measuring moves the stream to its end, so the saved position is restored afterwards.
    if (here < 0 || ::fseeko(m_fp, 0, SEEK_END) != 0) return 0;
    off_t end = ::ftello(m_fp);
    ::fseeko(m_fp, here, SEEK_SET);
    return end < 0 ? 0 : uint64_t(end);
}

bool CBinFile::Flush() { return m_fp && std::fflush(m_fp) == 0; }

int ReadTextLine(CBinFile& file, CString& text)
{
    text.Empty();
    char c;
    while (file.Read(&c, 1) == 1) {
        text += c;
        if (c == '\n') return 1;
    }
    return 0;
}
