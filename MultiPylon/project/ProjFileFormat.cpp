/*
 * Converts the container's header and directory entries between plain fields and their fixed byte
 * layout, and computes the header checksum. Encode and Decode mirror each other offset by offset,
 * so a change to one needs the same change in the other. Decode accepts whatever bytes it gets;
 * magic and checksum are tested by separate calls on the result.
 */
#include "ProjFileFormat.h"
#include "common/platform/LeBytes.h"

#include <bit>
#include <cstring>

namespace {

// A fixed text field: the text's bytes, at most size-1 of them, zero-padded.
CString FieldText(const char* field, size_t size)
{
    // The size limit matters for an 11-character entry name, which fills its field and has no
    // terminating zero.
    size_t n = 0;
    while (n < size && field[n]) ++n;
    return CString(field, int(n));
}
} // namespace

const char* GetProjTagName(uint8_t tagId)
{
    switch (tagId) {
    case PROJ_TAG_CHIPDATA: return "CHIPDATA";
    case PROJ_TAG_ALOGFILE: return "ALOGFILE";
    case PROJ_TAG_FPGAFILE: return "FPGAFILE";
    case PROJ_TAG_APPFILE: return "APPFILE";
    case PROJ_TAG_BUFF: return "BUFF";
    case PROJ_TAG_BUFFINFO: return "BUFFINFO";
    case PROJ_TAG_OPTION: return "OPTION";
    case PROJ_TAG_CONFIG: return "CONFIG";
    case PROJ_TAG_ALVBUFF: return "ALVBUFF";
    case PROJ_TAG_FPGAFILEG8: return "FPGAFILEG8";
    case PROJ_TAG_SNCFG: return "SNCFG";
    case PROJ_TAG_DRVVOLTAGE: return "DRVVOLTAGE";
    case PROJ_TAG_DRVTIME: return "DRVTIME";
    case PROJ_TAG_SYSTEM: return "SYSTEM";
    case PROJ_TAG_FACTORYMODE: return "FACTORYMODE";
    case PROJ_TAG_EMMCOPTION: return "EMMCOPTION";
    case PROJ_TAG_SECURE: return "SECURE";
    case PROJ_TAG_PROJINFO: return "PROJINFO";
    case PROJ_TAG_MULTIFILESINFO: return "MULTIFILESINFO";
    case PROJ_TAG_FILEINFO: return "FILEINFO";
    case PROJ_TAG_CREATEPARA: return "CREATEPARA";
    default: return "UNKNOWN";
    }
}

uint32_t ProjHeaderChecksum(const uint8_t header[projfmt::kHeaderSize])
{
    // Word 92 is left out because the result is stored there. A sum of 0x80000001 rotates to
    // 0x0000000C and is inverted to 0xFFFFFFF3.
    uint32_t sum = 0;
    for (size_t off = 0; off <= 88; off += 4) sum += Get32(header + off);
    return ~std::rotl(sum, 3);
}

void ProjFileHeader::Encode(uint8_t out[projfmt::kHeaderSize]) const
{
    std::memset(out, 0, projfmt::kHeaderSize);
    std::memcpy(out, magic, 4);
    Put32(out + 4, uint32_t(tagCount));
    Put32(out + 8, reserved8);
    std::memcpy(out + 12, devType, 16);
    std::memcpy(out + 28, bindTarget, 16);
    Put32(out + 44, word44);
    Put32(out + 48, reserved48);
    std::memcpy(out + 52, passwordDigest, 32);
    Put32(out + 84, formatWord);
    Put32(out + 88, word88);
    Put32(out + 92, checksum);
}

ProjFileHeader ProjFileHeader::Decode(const uint8_t in[projfmt::kHeaderSize])
{
    ProjFileHeader h;
    std::memcpy(h.magic, in, 4);
    h.tagCount = int32_t(Get32(in + 4));
    h.reserved8 = Get32(in + 8);
    std::memcpy(h.devType, in + 12, 16);
    std::memcpy(h.bindTarget, in + 28, 16);
    h.word44 = Get32(in + 44);
    h.reserved48 = Get32(in + 48);
    std::memcpy(h.passwordDigest, in + 52, 32);
    h.formatWord = Get32(in + 84);
    h.word88 = Get32(in + 88);
    h.checksum = Get32(in + 92);
    return h;
}

uint32_t ProjFileHeader::ComputeChecksum() const
{
    // Works on the encoded bytes, so the value does not depend on struct padding or byte order.
    // The checksum field is encoded too but not summed, so a stale one does no harm.
    uint8_t raw[projfmt::kHeaderSize];
    Encode(raw);
    return ProjHeaderChecksum(raw);
}

bool ProjFileHeader::IsProject() const { return std::memcmp(magic, projfmt::kMagicProject, 4) == 0; }
bool ProjFileHeader::IsTemplate() const { return std::memcmp(magic, projfmt::kMagicTemplate, 4) == 0; }

bool ProjFileHeader::HasPassword() const
{
    for (uint8_t b : passwordDigest)
        if (b) return true;
    return false;
}

CString ProjFileHeader::GetDevType() const { return FieldText(devType, sizeof devType); }
CString ProjFileHeader::GetBindTarget() const { return FieldText(bindTarget, sizeof bindTarget); }

void ProjTagEntry::Encode(uint8_t out[projfmt::kEntrySize]) const
{
    std::memset(out, 0, projfmt::kEntrySize);
    Put32(out, offset);
    Put32(out + 4, length);
    Put16(out + 8, version);
    out[10] = tagId;
    // The odd offsets follow from the one-byte tagId at 10: crc takes 11 to 14, name 15 to 25 and
    // reserved 26 to 31, which makes byte 27 reserved[1].
    Put32(out + 11, crc);
    std::memcpy(out + 15, name, projfmt::kEntryNameSize);
    std::memcpy(out + 26, reserved, 6);
}

ProjTagEntry ProjTagEntry::Decode(const uint8_t in[projfmt::kEntrySize])
{
    ProjTagEntry e;
    e.offset = Get32(in);
    e.length = Get32(in + 4);
    e.version = Get16(in + 8);
    e.tagId = in[10];
    e.crc = Get32(in + 11);
    std::memcpy(e.name, in + 15, projfmt::kEntryNameSize);
    std::memcpy(e.reserved, in + 26, 6);
    return e;
}

void ProjTagEntry::SetName(const char* text)
{
    // Clearing first keeps the tail of an earlier longer name out, and a null text leaves an empty
    // name. Longer texts are cut: "MULTIFILESINFO" is kept as "MULTIFILESI".
    std::memset(name, 0, sizeof name);
    if (!text) return;
    size_t n = std::strlen(text);
    std::memcpy(name, text, n < sizeof name ? n : sizeof name);
}

CString ProjTagEntry::GetName() const { return FieldText(name, sizeof name); }
