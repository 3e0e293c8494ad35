#include "CProjDataMultiBuffer.h"

#include "ALVFMap.h"
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/PathText.h"
#include "common/ShownText.h"
#include "common/platform/MsgBoxHook.h"
#include "common/ReturnCodes.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint64_t kResetBlock = 1048576;

// The bytes of [address, address + length) that exist in a 64-bit space.
uint64_t ClampLength(uint64_t address, uint64_t length)
{
    if (address != 0 && length > 0 - address) return 0 - address;
    return length;
}

// The library takes a signed 32-bit count; a piece never exceeds 1 GiB.
uint64_t MaxPiece(const CDataPaneLib& lib)
{
    return lib.m_maxPiece - 1 < CDataPaneLib::kMaxPiece ? lib.m_maxPiece : CDataPaneLib::kMaxPiece;
}

bool IsDrivePath(const CString& path)
{
    return path.GetLength() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// 0 when the folder takes a file, else the errno of the attempt. The file is
// made as the buffer library makes its region files (without a name where
// the file system allows, else under a random name removed at once), so
// nothing is left behind.
int TryFileIn(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string path = folder + "/pylon-XXXXXX.tmp~";
        fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
        if (fd >= 0) ::unlink(path.c_str());
    }
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}
} // namespace

CProjDataMultiBuffer::CProjDataMultiBuffer()
{
    m_logSink.SetOwner(static_cast<CLogMsg*>(this));
    Reset();
}

CProjDataMultiBuffer::~CProjDataMultiBuffer()
{
    Reset();
    m_lib.Free();
}

void CProjDataMultiBuffer::Reset()
{
    m_bufferMap.Empty();
    m_bufferDescText.Empty();
    m_size = 0;
    m_modified = 0;
    m_keptMap = CSerial();
    m_desc.xmlPath.Empty();
    m_desc.algoId = 0;
    m_desc.eraseValue = 0;
    m_files.ResetImportInfo();
}

void CProjDataMultiBuffer::SetCreateDesc(uint32_t algoId, const CString& xmlPath, const CString& secondText,
                                         uint8_t eraseValue)
{
    m_desc.algoId = algoId;
    m_desc.xmlPath = xmlPath;
    m_desc.secondText = secondText;
    m_desc.eraseValue = eraseValue;
    m_eraseValue = eraseValue;
}

int CProjDataMultiBuffer::GetModifiedAndClear() { return m_modified.exchange(0); }

uint64_t CProjDataMultiBuffer::Read(uint64_t address, void* data, uint64_t length)
{
    if (!data || length == 0) return 0;
    std::memset(data, m_eraseValue, size_t(length));
    if (!m_lib.IsLoaded() || !m_lib.HasBuffer()) return 0;
    uint8_t* p = static_cast<uint8_t*>(data);
    uint64_t left = ClampLength(address, length);
    uint64_t total = 0;
    // A piece outside every region gives 0; the pieces after it may still
    // reach a region, so the walk goes on.
    while (left > 0) {
        uint64_t n = left < MaxPiece(m_lib) ? left : MaxPiece(m_lib);
        int r = m_lib.pReadBuffer(&m_lib.m_hBuffer, address, p, int32_t(n));
        if (r > 0) total += uint64_t(r);
        address += n;
        p += n;
        left -= n;
    }
    return total;
}

uint64_t CProjDataMultiBuffer::Write(uint64_t address, const void* data, uint64_t length)
{
    uint64_t total = 0;
    if (data && length > 0 && m_lib.IsLoaded() && m_lib.HasBuffer()) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        uint64_t at = address;
        uint64_t left = ClampLength(address, length);
        while (left > 0) {
            uint64_t n = left < MaxPiece(m_lib) ? left : MaxPiece(m_lib);
            int r = m_lib.pWriteBuffer(&m_lib.m_hBuffer, at, p, int32_t(n));
            if (r > 0) total += uint64_t(r);
            at += n;
            p += n;
            left -= n;
        }
    }
    uint64_t end = length > UINT64_MAX - address ? UINT64_MAX : address + length;
    if (address < m_writtenLow) m_writtenLow = address;
    if (end > m_writtenEnd) m_writtenEnd = end;
    m_modified = 1;
    return total;
}

CString CProjDataMultiBuffer::GetBuffPath()
{
    CString ini = GetAppPath() + "/MultiCfg.ini";
    CString path = IniGetString(ini, "Buffer", "BuffPath", "");
    if (path.GetLength() > 127) path = path.Left(127);
    // No folder named, or a Windows drive (settings written on Windows): the
    // folder beside the program.
    if (path.IsEmpty() || IsDrivePath(path)) return CMultiCfg::DefaultBuffPath();
    CString native(ToNativePath(path.str()));
    while (native.GetLength() > 1 && native.Right(1) == "/") native = native.Left(native.GetLength() - 1);
    return native;
}

int CProjDataMultiBuffer::MakeBuffFolder(const CString& folder)
{
    std::error_code made;
    std::filesystem::create_directories(folder.str(), made);
    std::error_code ec;
    if (std::filesystem::is_directory(folder.str(), ec)) {
        // A folder that is there but takes no files (a read-only mount, no
        // write permission, immutable) would fail every region's file with
        // nothing said but the library's log line.
        const int err = TryFileIn(folder.str());
        if (err == 0) return rcode::kOk;
        const char* reason = std::strerror(err);
        PrintLog(LOG_ERROR, "Create Buffer File Failed, BuffPath=%s, ErrMsg=%.512s", folder.GetString(), reason);
        MsgBox(MB_OK | MB_ICONERROR,
               SHOWN_TEXT("Can't create files in the buffer folder %s (%s), choose another one under Settings > Log & Buffer"),
               folder.GetString(), reason);
        return rcode::kFailed;
    }
    const std::string reason = made ? made.message() : std::strerror(ENOTDIR);
    PrintLog(LOG_ERROR, "Create Buffer Folder Failed, BuffPath=%s, ErrMsg=%.512s", folder.GetString(), reason.c_str());
    MsgBox(MB_OK | MB_ICONERROR, "Can't create the buffer folder %s (%s), choose another one under Settings > Log & Buffer",
           folder.GetString(), reason.c_str());
    return rcode::kFailed;
}

int CProjDataMultiBuffer::EnsureDataPane()
{
    if (m_lib.IsLoaded()) return rcode::kOk;
    CString path;
    path.Format("%s/%s", GetAppPath().GetString(), CDataPaneLib::kLibName);
    return m_lib.Load(path) == 0 ? rcode::kOk : rcode::kFailed;
}

int CProjDataMultiBuffer::CreateWithSize(const CString& folder, uint64_t size, uint8_t eraseValue)
{
    if (EnsureDataPane() != 0) return rcode::kFailed;
    // A chip without buffer (size 0) gets no region: one region from 0 to
    // size - 1 would reach the end of the 64-bit address space.
    if (size == 0) {
        if (m_lib.HasBuffer()) m_lib.pDeleteBuffer(&m_lib.m_hBuffer);
        m_size = 0;
        return rcode::kOk;
    }
    int r = m_lib.CreateBufferAlone(&m_logSink, folder, size, eraseValue);
    if (r == 0) m_size = size;
    return r;
}

int CProjDataMultiBuffer::CreateWithDesc(const CString& folder)
{
    if (EnsureDataPane() != 0) return rcode::kFailed;
    int r = m_lib.CreateBuffer(&m_logSink, folder, m_desc);
    if (r == 0) m_size = CalcBufferSize();
    return r;
}

int CProjDataMultiBuffer::CreateWithMapFile(const CString& folder, const CString& bufferMap, uint8_t eraseValue)
{
    if (EnsureDataPane() != 0) return rcode::kFailed;
    int r = m_lib.CreateBufferWithXML(&m_logSink, folder, bufferMap, eraseValue);
    if (r == 0) m_size = CalcBufferSize();
    return r;
}

int CProjDataMultiBuffer::InitBuffer(uint64_t size, uint32_t)
{
    // The library keeps the regions' files in the buffer folder: a folder
    // the settings name but nobody made yet is made here, with its parents.
    // One that cannot be made fails the build, said to the operator once.
    // A build of no region at all (no map, no description, size 0) puts
    // nothing there and needs no folder.
    const CString folder = GetBuffPath();
    const bool needsFolder = !m_bufferMap.IsEmpty() || !m_desc.xmlPath.IsEmpty() || size > 0;
    if (needsFolder && MakeBuffFolder(folder) != 0) return rcode::kFailed;
    if (!m_bufferMap.IsEmpty()) {
        if (CreateWithMapFile(folder, m_bufferMap, m_desc.eraseValue) == 0) {
            PrintLog(LOG_NORMAL, "Initializing Buffer With Project Configured...");
            return rcode::kOk;
        }
    } else if (!m_desc.xmlPath.IsEmpty()) {
        if (EnsureDataPane() != 0) return rcode::kFailed;
        // A library without the check builds from the description directly;
        // the build itself then reports a description it cannot use.
        int invalid = m_lib.CheckXMLInvalid(&m_logSink, m_desc);
        if (invalid == 0) {
            int r = CreateWithDesc(folder);
            if (r != 0) return r;
            PrintLog(LOG_NORMAL, "Initializing Buffer With XML Configured...");
            return rcode::kOk;
        }
    } else {
        PrintLog(LOG_NORMAL, "Initializing Buffer With Size Fixed...");
    }
    return CreateWithSize(folder, size, m_desc.eraseValue);
}

uint32_t CProjDataMultiBuffer::RegionCount()
{
    if (!m_lib.IsLoaded() || !m_lib.HasBuffer()) return 0;
    int n = m_lib.pGetBufferCnt(&m_lib.m_hBuffer);
    return n > 0 ? uint32_t(n) : 0;
}

uint64_t CProjDataMultiBuffer::CalcBufferSize()
{
    if (EnsureDataPane() != 0) return 0;
    uint64_t size = 0;
    uint32_t n = RegionCount();
    for (uint32_t i = 0; i < n; ++i) {
        BufferInfo info;
        if (m_lib.GetBufferInfo(i, info) != 0) break;
        uint64_t end = info.end == UINT64_MAX ? UINT64_MAX : info.end + 1;
        if (end > size) size = end;
    }
    return size;
}

uint64_t CProjDataMultiBuffer::GetRegionsTotalSize()
{
    if (EnsureDataPane() != 0) return 0;
    uint64_t total = 0;
    uint32_t n = RegionCount();
    for (uint32_t i = 0; i < n; ++i) {
        BufferInfo info;
        if (m_lib.GetBufferInfo(i, info) != 0) break;
        total += info.end - info.start + 1;
    }
    return total;
}

int CProjDataMultiBuffer::GetBufferInfoList(std::list<BufferInfoExt>* list)
{
    if (!list || EnsureDataPane() != 0) return 0;
    uint32_t n = RegionCount();
    for (uint32_t i = 0; i < n; ++i) {
        BufferInfoExt info;
        if (m_lib.GetBufferInfoExt(i, info) != 0) break;
        list->push_back(info);
    }
    return 0;
}

int CProjDataMultiBuffer::GetRegionList(std::list<BufferInfo>* list)
{
    if (!list || EnsureDataPane() != 0) return 0;
    uint32_t n = RegionCount();
    for (uint32_t i = 0; i < n; ++i) {
        BufferInfo info;
        if (m_lib.GetBufferInfo(i, info) != 0) break;
        list->push_back(info);
    }
    return 0;
}

int CProjDataMultiBuffer::ResetBuffer(CProjDataMultiBuffer* buffer, uint64_t limit)
{
    if (!buffer) return rcode::project::kRefused;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kResetBlock]);
    if (!block) return rcode::project::kNoMemory;
    std::list<BufferInfoExt> regions;
    if (buffer->GetBufferInfoList(&regions) != 0) return rcode::project::kRefused;
    for (const BufferInfoExt& r : regions) {
        if (r.start >= limit) continue;
        uint64_t from = r.start;
        uint64_t to = r.end >= limit - 1 ? limit : r.end + 1;
        std::memset(block.get(), r.initValue, kResetBlock);
        while (from < to) {
            uint64_t n = to - from < kResetBlock ? to - from : kResetBlock;
            if (buffer->Write(from, block.get(), n) != n) {
                buffer->PrintLog(LOG_ERROR, "ResetBuffer: Read Buffer Data Failed");
                return rcode::project::kRefused;
            }
            from += n;
        }
    }
    return rcode::kOk;
}

void* CProjDataMultiBuffer::GetALVMap(uint32_t blockSize)
{
    std::vector<BufferInfo> regions;
    uint32_t n = RegionCount();
    for (uint32_t i = 0; i < n; ++i) {
        BufferInfo info;
        if (m_lib.GetBufferInfo(i, info) != 0) break;
        regions.push_back(info);
    }
    return BuildALVFMap(*this, regions, m_size, m_eraseValue, blockSize, this);
}

void CProjDataMultiBuffer::LoadALVBuff(CSerial& stream)
{
    m_keptMap = CSerial();
    if (stream.GetLength() == 0) return;
    ALVFHeader header;
    if (ParseALVFMap(stream.GetData(), stream.GetLength(), header, nullptr) != 0) {
        PrintLog(LOG_WARNING, "ALVBUFF Of The Project Is Not A Valid Map, It Is Built From The Buffer Instead");
        return;
    }
    m_keptMap.SerialInBuff(stream.GetLength(), stream.GetData());
}

int CProjDataMultiBuffer::SerialALVBuff(CSerial& out, uint32_t blockSize)
{
    try {
        if (m_keptMap.GetLength() > 0) {
            out.SerialInBuff(m_keptMap.GetLength(), m_keptMap.GetData());
            return rcode::kOk;
        }
        void* map = GetALVMap(blockSize);
        if (!map) return rcode::kOk;
        std::unique_ptr<void, decltype(&std::free)> owned(map, &std::free);
        out.SerialInBuff(uint32_t(ALVFMapLength(map)), map);
    } catch (...) {
        return rcode::kFailed;
    }
    return rcode::kOk;
}

int CProjDataMultiBuffer::ShowEditor(const CString& language)
{
    if (!m_lib.IsLoaded() || !m_lib.pShowBufferEditor) return -1;
    return m_lib.pShowBufferEditor(&m_lib.m_hBuffer, language);
}
