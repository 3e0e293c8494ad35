// Fuzz target of the project file container reader: header checks, tag
// directory and payload reads with their CRC-32, and the readers of the
// chip data and system information payloads.
//
// The first input byte selects a mode: bit 0 recomputes the header checksum
// (so mutations get past it to the directory), bit 1 reads the input as a
// template. The rest is the file.
#include "project/CBinFile.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct FixedInputer : CPasswdInputer {
    CString GetPassword() override { return "123456"; }
};

CProjInfo& Project()
{
    static FixedInputer inputer;
    static CProjInfo* proj = [] {
        auto* p = new CProjInfo;
        p->SetPasswdInputer(&inputer);
        return p;
    }();
    return *proj;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if ((mode & 1) && file.size() >= projfmt::kHeaderSize) {
        uint32_t sum = ProjHeaderChecksum(file.data());
        for (int i = 0; i < 4; ++i) file[92 + i] = uint8_t(sum >> (8 * i));
    }
    if (file.empty()) file.push_back(0);   // a memory stream needs at least one byte

    std::FILE* fp = ::fmemopen(file.data(), file.size(), "rb");
    if (!fp) return 0;
    CBinFile f;
    f.Attach(fp);

    CProjInfo& proj = Project();
    ProjFileHeader h;
    int rc = (mode & 2) ? proj.ReadTemplateHeader(f, h) : proj.ReadProjectHeader(f, h);
    if (rc != 0) return 0;
    proj.ReadTagDirectory(f, h);
    for (const ProjTagEntry& e : std::vector<ProjTagEntry>(proj.m_tagDir)) {
        CSerial s;
        if (proj.GetTagData(e, f, s) != 0) continue;
        try {
            if (e.tagId == PROJ_TAG_CHIPDATA) {
                CChipData chip;
                chip.SerialIn(s);
            } else if (e.tagId == PROJ_TAG_SYSTEM) {
                CSysCfg sys;
                sys.SerialIn(s);
            }
        } catch (const CQJException&) {
            // a short payload: what the load reports as a failed tag
        }
    }
    return 0;
}
