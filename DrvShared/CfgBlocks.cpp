/*
 * Writes and reads two blocks of a configuration file as flat sequences without field tags, so
 * each parser must read in exactly the order its builder appends. Numbers come first in the
 * ChipInfo block, then the texts. The Buffer block carries the listed writes, and parsing it
 * rebuilds the list through RecordDataPaneWrite.
 */
#include "CfgBlocks.h"

#include "DataPaneInfoList.h"
#include "common/platform/TimeUtil.h"

#include <unistd.h>

CString CfgDateNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString s;
    s.Format("%04d%02d%02d:%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    return s;
}

CString CfgAuthor()
{
    char name[129] = {};
    if (gethostname(name, 128) != 0) return CString();
    // gethostname need not terminate a name it had to cut.
    name[128] = 0;
    return CString(name);
}

void BuildChipInfoBlock(const DrvPara& para, const CString& author, const CString& date, CByteBuffer& out)
{
    out.AppendU32(para.algorithm);
    out.AppendU32(para.userBufferSizeLo);
    out.AppendU32(para.userBufferSizeHi);
    for (const char* s : {para.chipName, para.adapterName, para.driverPath, para.xmlPath, para.helpTopic,
                          para.helpFile})
        out.AppendString(s);
    out.AppendString(author.GetString());
    out.AppendString(date.GetString());
    out.AppendString(para.programVersion);
}

bool ParseChipInfoBlock(CByteBuffer& in, CfgChipInfo& out)
{
    uint32_t lo = 0, hi = 0;
    if (!in.ReadU32(out.algorithm) || !in.ReadU32(lo) || !in.ReadU32(hi)) return false;
    // Widened before the shift: hi 1 and lo 0x10 give 0x100000010.
    out.userBufferSize = uint64_t(hi) << 32 | lo;
    // A false return can leave the earlier members filled, so out counts only on true.
    for (CString* s : {&out.chipName, &out.adapterName, &out.driverPath, &out.xmlPath, &out.helpTopic,
                       &out.helpFile, &out.author, &out.date, &out.version})
        if (!in.ReadString(*s)) return false;
    return true;
}

void BuildBufferBlock(const DataPaneInfoList& list, CByteBuffer& out)
{
    out.AppendU32(uint32_t(list.size()));
    for (const DataPaneInfo& e : list) {
        out.AppendU64(e.address);
        out.AppendU32(e.length);
        out.Append(e.Bytes(), e.length);
    }
}

bool ParseBufferBlock(CByteBuffer& in, DataPaneInfoList& list)
{
    // Frees the old entries first, so even a failed parse leaves none of them.
    FreeDataPaneList(list);
    uint32_t count = 0;
    if (!in.ReadU32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t address = 0;
        uint32_t length = 0;
        // Each entry's bytes must be in the block before anything is taken for them.
        if (!in.ReadU64(address) || !in.ReadU32(length) || length > in.Unread()) {
            FreeDataPaneList(list);
            return false;
        }
        // Copies the bytes out before Consume moves past them.
        RecordDataPaneWrite(list, address, in.Data(), length);
        in.Consume(length);
    }
    if (list.size() != count) {   // two entries of one address and length collapsed into one
        FreeDataPaneList(list);
        return false;
    }
    return true;
}
