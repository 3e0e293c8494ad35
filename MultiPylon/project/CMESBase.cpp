/*
 * Forms the project path of a MES group and saves and restores the work-order break point.
 * SaveBreakpoint and LoadBreakpoint share one field order, so a field added to one needs the same
 * place in the other. A type without a group gets a file of just the type and the CRC. Writing
 * goes through WriteReplacing, which leaves the old file in place until the new one is complete;
 * reading checks size, then CRC, then parses, and only then touches the record and the settings.
 */
#include "CMESBase.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Has to name the same types as Group: LoadBreakpoint parses by Group but decides by this whether
// the settings change.
bool HasGroup(const CString& type) { return type == "Dravo" || type == "Excel MES"; }

// Writes the bytes to a temporary file beside the target, flushes it and
// renames it over the target; the folder is made first.
bool WriteReplacing(const std::string& path, const uint8_t* data, size_t size)
{
    std::error_code ec;
    const std::filesystem::path target(path);
    // An error here is not looked at; without the folder mkstemp fails and the function returns
    // false.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // repeated, and a result of 0 counts as failure.
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // ok stands on the right so that fsync and close run even after a failed write; otherwise the
    // descriptor would leak.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace

CMESBase::CMESBase() : m_breakpointPath(AppDir() + kBreakpointTail) {}

CMESBase::CMESBase(std::string breakpointPath) : m_breakpointPath(std::move(breakpointPath)) {}

MESProjInfo* CMESBase::Group(const CString& type)
{
    if (type == "Dravo") return &m_dravo;
    if (type == "Excel MES") return &m_excel;
    return nullptr;
}

const MESProjInfo* CMESBase::Group(const CString& type) const
{
    return const_cast<CMESBase*>(this)->Group(type);
}

CString CMESBase::GetShowText(const CMultiCfg& cfg) const
{
    // The type comes from the settings here, not from m_type.
    const CString type = cfg.GetMESManu();
    const CString* root = type == "Dravo" ? &cfg.MES.DravoProjPath : type == "Excel MES" ? &cfg.MES.ProjRootPath : nullptr;
    const MESProjInfo* g = Group(type);
    if (!root || !g) return CString();
    return CString(ToNativePath(std::string(root->GetString()) + "/" + g->SoftwareCode.GetString() + "/" +
                                g->ProjectFileName.GetString()));
}

int CMESBase::SaveBreakpoint(const CMultiCfg& cfg, const CString& operation, uint32_t done, uint32_t limit)
{
    // The record takes the values whether or not the file can be written.
    const CString showText = GetShowText(cfg);
    m_firstOperation = operation;
    m_done = done;
    m_limit = limit;
    CSerial stream;
    try {
        stream << m_type;
        if (const MESProjInfo* g = Group(m_type)) {
            stream << g->MachineCode << g->BarcodeFeature << g->SoftwareCode << g->ProjectFileName << g->Checksum;
            stream << showText << operation << done << limit;
            // Kept out of the load, which stops after limit; the CRC still covers these bytes.
            const uint8_t reserved[16] = {};
            stream.SerialInBuff(sizeof reserved, reserved);
        }
        stream << Crc32Block(stream.GetData(), stream.GetLength());
    } catch (const CQJException&) {
        return rcode::mes::kStreamFailed;
    }
    if (!WriteReplacing(m_breakpointPath, stream.GetData(), stream.GetLength())) return rcode::mes::kBreakpointOpen;
    return rcode::kOk;
}

int CMESBase::LoadBreakpoint(CMultiCfg& cfg)
{
    FILE* f = std::fopen(m_breakpointPath.c_str(), "rb");
    if (!f) return rcode::mes::kBreakpointOpen;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    bool ok = true;
    // The file holds a few short texts; anything beyond a megabyte is no
    // break point of ours.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && ok) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Checked after each chunk, so at most one chunk beyond the limit is held in memory.
        ok = bytes.size() <= (1u << 20);
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    // With fewer than 4 bytes the subtraction below would wrap round to a huge length.
    if (!ok || bytes.size() < 4) return rcode::mes::kBreakpointShort;
    const uint32_t body = uint32_t(bytes.size() - 4);
    // Lowest byte first: 78 56 34 12 gives 0x12345678.
    const uint32_t stored = uint32_t(bytes[body]) | uint32_t(bytes[body + 1]) << 8 | uint32_t(bytes[body + 2]) << 16 |
                            uint32_t(bytes[body + 3]) << 24;
    if (Crc32Block(bytes.data(), body) != stored) return rcode::mes::kBreakpointCheck;

    // Read into a copy, so that a file that ends inside a field changes nothing.
    CMESBase read(*this);
    try {
        CSerial stream(bytes.data(), body);
        stream >> read.m_type;
        if (MESProjInfo* g = read.Group(read.m_type)) {
            // Read only to move the stream on to the operation name; the path is formed anew by
            // GetShowText when needed.
            CString projectPath;
            stream >> g->MachineCode >> g->BarcodeFeature >> g->SoftwareCode >> g->ProjectFileName >> g->Checksum;
            stream >> projectPath >> read.m_firstOperation >> read.m_done >> read.m_limit;
        }
    } catch (const CQJException&) {
        return rcode::mes::kBreakpointShort;
    }
    // For a type without a group the file holds no operation, so the setting stays as it was.
    if (HasGroup(read.m_type)) cfg.MES.MESFirstBoot = read.m_firstOperation;
    *this = read;
    return rcode::kOk;
}
