// Fuzz target of the whole project reader: header, directory, the fixed load
// steps and every tag reader of the dispatcher, plus the template-only
// readers, on one project object.
//
// The first input byte selects a mode: bit 0 recomputes the header checksum
// and bit 1 every tag's CRC-32 (so mutations reach the payload readers), bit
// 2 gives the password inputer the demo password. The rest is the file.
#include "common/platform/AppDir.h"
#include "project/CBinFile.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/PathText.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
struct FixedInputer : CPasswdInputer {
    CString text;
    CString GetPassword() override { return text; }
};

FixedInputer g_inputer;

CProjInfo& Project()
{
    static CProjInfo* proj = [] {
        // Temporary chip files go to a folder of this run only, removed at exit.
        static support::TempDir folder("fuzz_projload");
        if (!folder.str().empty()) SetAppDir(folder.str());
        auto* p = new CProjInfo;
        p->SetPasswdInputer(&g_inputer);
        return p;
    }();
    return *proj;
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

void FixTagCrcs(std::vector<uint8_t>& file)
{
    if (file.size() < projfmt::kHeaderSize) return;
    const int32_t count = int32_t(LE32(file, 4));
    for (int32_t i = 0; i < count && i < 64; ++i) {
        const size_t e = projfmt::kHeaderSize + projfmt::kEntrySize * size_t(i);
        if (e + projfmt::kEntrySize > file.size()) break;
        const uint32_t offset = LE32(file, e), length = LE32(file, e + 4);
        if (offset == 0) break;
        if (uint64_t(offset) + length > file.size() || file[e + 10] == PROJ_TAG_BUFF) continue;
        Put32(file, e + 11, Crc32Block(file.data() + offset, length));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    // A memory stream needs at least one byte; a lone zero fails the header check.
    std::vector<uint8_t> file(size > 1 ? size - 1 : 1, 0);
    if (size > 1) std::memcpy(file.data(), data + 1, size - 1);
    if ((mode & 2)) FixTagCrcs(file);
    if ((mode & 1) && file.size() >= projfmt::kHeaderSize) Put32(file, 92, ProjHeaderChecksum(file.data()));

    std::FILE* fp = ::fmemopen(file.data(), file.size(), "rb");
    if (!fp) return 0;
    CBinFile f;
    f.Attach(fp);

    CProjInfo& proj = Project();
    g_inputer.text = (mode & 4) ? "123456" : "";
    proj.Reset();
    proj.m_strWorkFolder = GetAppPath();
    proj.m_strProjName = "fuzz";
    if (proj.ReadProjectHeader(f, proj.m_header) != 0) return 0;
    proj.ReadTagDirectory(f, proj.m_header);
    // Every step runs whatever the one before it gave, so each reader sees
    // the damaged data.
    proj.ReadBufferInfo(f);
    proj.ReadChipData(f, 0);
    proj.RestoreBuffer(f);
    proj.ReadOptions(f, 1);
    proj.ReadConfig(f);
    for (const ProjTagEntry& e : std::vector<ProjTagEntry>(proj.m_tagDir)) proj.DispatchTag(e, f);
    proj.ReadBufferPatches(f);
    proj.ReadRemapTag(f);
    proj.m_emmcOption.PrintChecksumReport();
    CSerial out;
    proj.m_emmcOption.SerialToDevice(out);
    return 0;
}
