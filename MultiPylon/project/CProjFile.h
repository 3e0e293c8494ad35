// Writer of one project file: header with an empty reserved directory, then
// tag payloads (each with its CRC-32 and padded to 16 bytes), the data
// buffer's bytes after their BUFF entry, and finally header and directory.
//
// The file is built as a temporary file beside the target and renamed over
// the target only by a successful WriteDirectory, so a build that stops
// half-way leaves the old file as it was and no partial file behind.
#pragma once

#include "CBinFile.h"
#include "common/CLogMsg.h"
#include "common/Checksum.h"
#include "ProjFileFormat.h"

#include <vector>

class CProjFile {
public:
    CProjFile() = default;
    virtual ~CProjFile();
    CProjFile(const CProjFile&) = delete;
    CProjFile& operator=(const CProjFile&) = delete;

    // Errors are logged through this logger; none (the default) logs nothing.
    void SetLogger(CLogMsg* log) { m_log = log; }

    // 0; -1 cannot create; -2 cannot write; -38 a password that is given
    // but not 6 characters long (nothing is created then).
    int CreateHeader(const CString& path, uint32_t reservedCount, uint32_t word44, const CString& devType,
                     const CString& bindTarget, const CString& password, uint32_t word88);
    // 0 or -2 (the entry stays in the directory).
    int WriteTag(uint8_t tagId, const void* data, uint32_t length);
    // 0; -1 source cannot be opened; -2 no memory; -3 read or write failure
    // (no entry added).
    int WriteTagFromFile(uint8_t tagId, const CString& sourcePath, uint16_t version);
    // Records the BUFF entry for the bytes the caller appends next with
    // AppendBufferData, whose CRC-32 goes into the entry when the directory
    // is written; 0, or -2 when the file has grown past what a 32-bit offset
    // can address.
    int AddBufferEntry(uint32_t length);
    // Appends raw bytes at the end of the file (the data buffer's image); 0 or -2.
    int AppendBufferData(const void* data, uint32_t length);
    // Writes header and directory and puts the file in place; 0, or -1 when
    // there are more entries than reserved or the file cannot be finished.
    int WriteDirectory();

    const ProjFileHeader& GetHeader() const { return m_header; }
    const std::vector<ProjTagEntry>& GetDirectory() const { return m_dir; }
    uint64_t GetFileLength() const { return m_length; }

private:
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool WriteHeaderAndDirectory(uint32_t reserved);
    void Discard();
    void FinishBufferCrc();
    bool FitsOffset(uint64_t extra) const { return m_length + extra <= 0xFFFFFFFFull; }

    CBinFile m_file;
    std::vector<ProjTagEntry> m_dir;
    ProjFileHeader m_header;
    CLogMsg* m_log = nullptr;
    CString m_target;          // where the file goes once finished
    CString m_tempPath;        // the file being built
    uint64_t m_length = 0;     // current length of the file being built
    uint32_t m_reserved = 0;   // directory entries reserved at creation
    // The BUFF entry whose bytes are being appended, and their running CRC-32.
    size_t m_buffEntry = kNoBuffEntry;
    Crc32State m_buffCrc{};
    static constexpr size_t kNoBuffEntry = size_t(-1);
};
