/*
 * Writes and reads back the two blocks of an option file through a CByteBuffer. Fields follow each
 * other without tags, so a Parse function must read them in exactly the order its Build function
 * appended them, and a change to one needs the same change to the other. A Parse function returns
 * false at the first failed read, with earlier output fields already overwritten.
 */
#include "COptFileBlocks.h"

void BuildOptChipInfo(const OptChipInfoBlock& in, CByteBuffer& out)
{
    out.AppendU32(in.chipWord);
    out.AppendString(in.chipName);
    out.AppendString(in.adapterName);
    out.AppendString(in.checksumText);
    out.AppendU32(in.mask);
    out.AppendString(in.checksumPath);
    out.AppendString(in.author);
    out.AppendString(in.date);
    out.AppendString(in.version);
}

bool ParseOptChipInfo(CByteBuffer& in, OptChipInfoBlock& out)
{
    return in.ReadU32(out.chipWord) && in.ReadString(out.chipName) && in.ReadString(out.adapterName) &&
           in.ReadString(out.checksumText) && in.ReadU32(out.mask) && in.ReadString(out.checksumPath) &&
           in.ReadString(out.author) && in.ReadString(out.date) && in.ReadString(out.version);
}

void BuildOptOption(const OptOptionBlock& in, const OptOperationList& operations, CByteBuffer& out)
{
    out.AppendU32(in.checkId);
    out.AppendU32(in.flags);
    out.AppendU64(in.start);
    out.AppendU64(in.end);
    out.AppendU32(in.checksumIndex);
    out.AppendU32(0);
    out.AppendU32(3);
    out.AppendU32(0);
    uint32_t n = 0;
    // The count goes ahead of the entries, so it is taken first, with the same test as the loop
    // below: kinds 7, 4, 7 give 2.
    for (const OptOperation& op : operations) n += op.kind == 7;
    out.AppendU32(n);
    for (const OptOperation& op : operations) {
        if (op.kind != 7) continue;
        out.AppendU32(op.command);
        out.AppendU32(op.opBit);
        out.AppendU32(op.word4);
        out.AppendString(op.name);
        out.AppendU32(uint32_t(op.flow.size()));
        for (uint32_t code : op.flow) out.AppendU32(code);
    }
}

bool ParseOptOption(CByteBuffer& in, OptOptionBlock& out)
{
    uint32_t skip = 0, n = 0;
    // The three fixed words all land in skip and are not checked.
    if (!in.ReadU32(out.checkId) || !in.ReadU32(out.flags) || !in.ReadU64(out.start) || !in.ReadU64(out.end) ||
        !in.ReadU32(out.checksumIndex) || !in.ReadU32(skip) || !in.ReadU32(skip) || !in.ReadU32(skip) ||
        !in.ReadU32(n))
        return false;
    out.flows.clear();
    for (uint32_t i = 0; i < n; ++i) {
        OptOperation op;
        uint32_t k = 0;
        // Bounding k by the unread bytes keeps a damaged count from forcing a huge resize, and the
        // reads below from running out: 10 bytes left allow 2 codes.
        if (!in.ReadU32(op.command) || !in.ReadU32(op.opBit) || !in.ReadU32(op.word4) || !in.ReadString(op.name) ||
            !in.ReadU32(k) || k > in.Unread() / 4)
            return false;
        op.flow.resize(k);
        for (uint32_t& code : op.flow) in.ReadU32(code);
        out.flows.push_back(std::move(op));
    }
    return true;
}
