// The buffer set of a chip: named buffers over a 64-bit address space, each
// backed by an anonymous temporary file of which one window is mapped at a
// time, so that buffers of many gigabytes cost neither memory nor (while
// unwritten) disk.
#pragma once

#include "common/platform/CString.h"
#include "common/abi/ILogBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class CPatternScan;

struct tAddrRange {
    uint64_t low = 0;
    uint64_t high = 0;
};

// One buffer. The editor state is kept here, not in the editor, so that it
// survives closing and reopening the editor on the same set.
struct tBufInfo {
    CString Name;
    uint64_t start = 0;
    uint64_t end = 0;            // inclusive
    uint8_t OrgValue = 0;        // erased byte value
    CString Style = "Byte";      // anything else opens the 16-bit view
    CString tmpPath;             // where the backing file was made; it has no name left
    int fd = -1;
    uint64_t mapSize = 0;        // backing file size: a whole number of windows
    uint8_t* view = nullptr;     // the one mapped window
    size_t viewSize = 0;
    uint64_t viewOffset = 0;     // file offset of that window
    int notCreated = 1;
    uint64_t size = 0;           // end - start + 1 once created

    // Editor state. Patterns longer than the fixed area simply grow the vector.
    int swapKind = 0;
    uint64_t gotoAddress = 0;
    uint64_t findStart = 0, findEnd = 0, findPos = 0;
    std::vector<uint8_t> findPattern;
    int findAsText = 0;
    uint64_t fillStart = 0, fillEnd = 0;
    std::vector<uint8_t> fillPattern;
    int fillAsText = 0;
    int fillRandom = 0;
    int view16 = 0;
    uint64_t chkStart = 0;
    uint64_t chkSize = 0;
    char chkName[16] = {};
    int Show = 1;

    tBufInfo() = default;
    tBufInfo(const tBufInfo&) = delete;
    tBufInfo& operator=(const tBufInfo&) = delete;
    ~tBufInfo() { Release(); }
    // Unmaps the window and closes the file; the system then frees the file.
    void Release();
};

class CMultiBuf {
public:
    // How the set was made.
    enum { KIND_NONE = 0, KIND_XML_FILE = 1, KIND_XML_TEXT = 2, KIND_ALONE = 3 };

    CMultiBuf();
    ~CMultiBuf();
    CMultiBuf(const CMultiBuf&) = delete;
    CMultiBuf& operator=(const CMultiBuf&) = delete;

    int CreateFromChipXml(ILogBase* logger, const CString& folder, const CString& xmlPath, uint32_t algo,
                          uint8_t fillValue);
    int CreateFromXmlText(ILogBase* logger, const CString& folder, const CString& xml, uint8_t fillValue);
    int CreateAlone(ILogBase* logger, const CString& folder, uint64_t size, uint8_t value);
    int CheckXml(ILogBase* logger, const CString& xmlPath, uint32_t algo);
    // Releases every buffer and returns to kind none.
    int Delete();
    // Releases every buffer; the kind stays.
    void ReleaseBuffers();

    // Bytes copied from buffers; the whole target is first filled with the
    // fill value, so gaps and addresses past the buffers read as that value.
    uint64_t ReadBuf(uint64_t address, void* target, uint64_t length);
    // First match of a pattern in [address, last] (inclusive) among the
    // bytes ReadBuf shows there: the buffers' file pages are searched in
    // place, gaps as runs of the fill value. True with the match's address.
    bool Find(uint64_t address, uint64_t last, const uint8_t* pattern, size_t length, uint64_t& match);
    // Bytes written into buffers; 0 when the range touches no buffer.
    uint64_t WriteBuf(uint64_t address, const void* source, uint64_t length);
    // Writes at an offset of the last buffer named "FileInfo"; -2 when none.
    int64_t SaveDataToFIZone(uint32_t offset, const void* source, uint64_t length);
    int EnableWordDisplay(int enable);

    void Log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    static uint32_t SystemWindowSize();

    int m_kind = KIND_NONE;
    std::atomic<int> m_warnArmed{1};
    int m_printEnabled = 1;
    ILogBase* m_logger = nullptr;
    std::vector<std::unique_ptr<tBufInfo>> m_buffers;
    // Shared by reads the buffers' files serve (several sites read the
    // project's data at once); whole for what moves a mapped window or
    // writes.
    std::shared_mutex m_lock;
    int m_retryCount = 4;
    uint32_t m_windowSize = 0;
    uint64_t m_scanRun = 0;       // bytes Find maps at a time; 0: the window size
    uint8_t m_fillValue = 0xFF;
    int m_selected = 1;

private:
    int MakeBuffers(const CString& folder);
    int CreateTmpBufFile(tBufInfo& buf, const CString& folder);
    int CreateMapping(tBufInfo& buf);
    int MapBuffer(tBufInfo& buf, uint64_t address);
    // Makes the pages about to be written present and writable in one call:
    // their disk blocks are reserved here, so that a full disk is an error
    // and not a fault in the copy, and the copy takes no page faults.
    bool PrepareWrite(tBufInfo& buf, uint64_t inWindow, uint64_t length);
    // ReadBuf's copy, under the lock; the target already holds the fill value.
    uint64_t ReadLocked(uint64_t address, uint8_t* out, uint64_t length);
    // The read through the buffers' files alone, where each buffer in the
    // range can serve its part so; false (nothing decided) otherwise.
    bool ReadThroughFiles(uint64_t address, uint8_t* out, uint64_t length, uint64_t& done);
    bool FindThroughCopies(CPatternScan& scan, uint64_t address, uint64_t last, uint64_t& match);
    static bool ReadFileAt(const tBufInfo& buf, uint64_t offset, uint8_t* out, uint64_t length);
    // Whether the buffer's file serves [from, to] (addresses) whole.
    static bool FileServes(const tBufInfo& buf, uint64_t from, uint64_t to);
};
