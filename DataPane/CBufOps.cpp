/*
 * Clears, swaps, searches and fills one buffer, and records its goto address and checksum range.
 * m_buf holds the buffer's inclusive address range and the settings of these operations, while
 * m_set reads, writes, searches and logs. The Accept functions check typed input, store it in
 * m_buf and put a message in box when they refuse. FindFirst, FindNext and Fill take their
 * settings from m_buf, so the matching Accept call has to succeed first. Work on a range goes
 * block by block, and a failure part way does not undo the blocks already written.
 */
#include "CBufOps.h"

#include "CHexText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Takes the characters by length, without a terminating zero.
std::vector<uint8_t> TextBytes(const CString& s)
{
    return std::vector<uint8_t>(s.GetString(), s.GetString() + s.GetLength());
}

} // namespace

// Writes OrgValue over the whole range and stops at the first failed write.
int CBufOps::Clear()
{
    int ret = 0;
    std::vector<uint8_t> block;
    try {
        block.assign(kBlock, m_buf.OrgValue);
    } catch (const std::bad_alloc&) {
        m_set.Log(2, "ClearBuffer: memory alloc failed");
        ret = -1;
    }
    for (uint64_t a = m_buf.start; ret == 0 && a <= m_buf.end;) {
        // The end address belongs to the buffer, hence the + 1: 0x100 to 0x1FF is 256 bytes. The
        // last block shrinks to what is left.
        const uint64_t n = std::min<uint64_t>(kBlock, m_buf.end - a + 1);
        if (m_set.WriteBuf(a, block.data(), n) == 0) {
            m_set.Log(2, "ClearBuffer: WriteBuf failed");
            ret = -1;
            break;
        }
        a += n;
        if (a == 0) break; // wrapped past the top of the address space
    }
    if (ret == 0)
        m_set.Log(0, "%s : Buffer data are cleared", m_buf.Name.GetString());
    else
        m_set.Log(2, "%s : Buffer data cleared failed", m_buf.Name.GetString());
    return ret;
}

// 12 34 56 78 becomes 34 12 78 56. An odd size is refused before a byte is touched.
int CBufOps::DoSwapByte(uint8_t* data, uint32_t size)
{
    if (size % 2) return -1;
    for (uint32_t i = 0; i < size; i += 2) std::swap(data[i], data[i + 1]);
    return 0;
}

// Exchanges the two 16-bit halves of each group of four: 12 34 56 78 becomes 56 78 12 34.
int CBufOps::DoSwapWord(uint8_t* data, uint32_t size)
{
    if (size % 4) {
        m_set.Log(2, "DoSwapWord: Size is not the multiplile of 4");
        return -1;
    }
    for (uint32_t i = 0; i < size; i += 4) {
        std::swap(data[i], data[i + 2]);
        std::swap(data[i + 1], data[i + 3]);
    }
    return 0;
}

// Reverses each group of four, which equals a byte swap plus a word swap: 12 34 56 78 becomes 78
// 56 34 12.
int CBufOps::DoSwapBW(uint8_t* data, uint32_t size)
{
    if (size % 4) {
        m_set.Log(2, "DoSwapBW: Size is not the multiplile of 4");
        return -1;
    }
    for (uint32_t i = 0; i < size; i += 4) std::reverse(data + i, data + i + 4);
    return 0;
}

// Reads, swaps and writes back one block at a time. A kind outside the three cases writes the data
// back unchanged and returns 0. A block of unsuitable size makes the result -1 but does not stop
// the loop, whereas a failed read or write does.
int CBufOps::Swap(int kind)
{
    m_buf.swapKind = kind;
    std::vector<uint8_t> block;
    try {
        block.resize(kBlock);
    } catch (const std::bad_alloc&) {
        m_set.Log(2, "DoSwap: memory alloc failed");
        return -1;
    }
    int ret = 0;
    for (uint64_t a = m_buf.start; a <= m_buf.end;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kBlock, m_buf.end - a + 1));
        if (m_set.ReadBuf(a, block.data(), n) == 0) {
            m_set.Log(2, "DoSwap: ReadBuf failed");
            return -1;
        }
        int r = 0;
        switch (kind) {
        case SWAP_BYTE: r = DoSwapByte(block.data(), n); break;
        case SWAP_WORD: r = DoSwapWord(block.data(), n); break;
        case SWAP_BW: r = DoSwapBW(block.data(), n); break;
        default: break;
        }
        if (r != 0) ret = -1; // the block is written back as it was
        if (m_set.WriteBuf(a, block.data(), n) == 0) {
            m_set.Log(2, "DoSwap: WriteBuf failed");
            return -1;
        }
        a += n;
        if (a == 0) break;
    }
    return ret;
}

// Addresses are stored in bytes and shown in words in the 16-bit view: 0x200 shows as 0x100. A
// stored address outside the buffer falls back to its start.
uint64_t CBufOps::GotoFieldValue() const
{
    uint64_t a = m_buf.gotoAddress;
    if (a < m_buf.start || a > m_buf.end) a = m_buf.start;
    return m_buf.view16 ? a / 2 : a;
}

bool CBufOps::AcceptGoto(uint64_t typed, CString& box)
{
    // A word address above half the address space has no byte address.
    if (m_buf.view16 && typed > UINT64_MAX / 2) {
        box = "Address is out of buffer range";
        return false;
    }
    // The reverse of GotoFieldValue: a typed word address 0x100 becomes byte address 0x200, and
    // the range check is made in bytes.
    const uint64_t a = m_buf.view16 ? typed * 2 : typed;
    if (a < m_buf.start || a > m_buf.end) {
        box = "Address is out of buffer range";
        return false;
    }
    m_buf.gotoAddress = a;
    return true;
}

// The range is stored before it is checked, so a refused one stays in m_buf. The pattern is
// replaced only when all checks pass; until then the earlier one remains. A range of a single
// address is refused here, though AcceptFill takes it.
bool CBufOps::AcceptFind(uint64_t start, uint64_t end, const CString& data, bool asText, CString& box)
{
    m_buf.findStart = start;
    m_buf.findEnd = end;
    m_buf.findPos = start;
    const char* err = nullptr;
    if (start >= end)
        err = "Input error: Start Address >= End Address";
    else if (start < m_buf.start)
        err = "Input error: Start Address < Buffer Start Address";
    else if (end > m_buf.end)
        err = "Input error: End Address > Buffer End Address";
    if (err) {
        m_set.Log(2, "%s", err);
        box = err;
        return false;
    }
    m_buf.findAsText = asText ? 1 : 0;
    if (data.IsEmpty()) {
        box = "Please input data to be found";
        return false;
    }
    std::vector<uint8_t> pattern;
    if (asText) {
        pattern = TextBytes(data);
    } else if (!CHexText::HexStrToValueBytes(data.GetString(), pattern)) {
        m_set.Log(2, "Find Setting: Translate string to hex failed");
        box = "Translate string to hex failed, Please check all the characters are valid";
        return false;
    }
    m_buf.findPattern = std::move(pattern);
    return true;
}

bool CBufOps::Search(uint64_t from, uint64_t end, uint64_t& match)
{
    const std::vector<uint8_t>& pat = m_buf.findPattern;
    return m_set.Find(from, end, pat.data(), pat.size(), match);
}

// findPos moves only on a match, so a failed search leaves the position as it was.
bool CBufOps::FindFirst(uint64_t& match)
{
    if (!Search(m_buf.findStart, m_buf.findEnd, match)) return false;
    m_buf.findPos = match;
    return true;
}

bool CBufOps::FindNext(uint64_t end, uint64_t& match)
{
    // Continues behind the last match, so overlapping matches are skipped: after a two-byte match
    // at 0x10 the search resumes at 0x12. Without an earlier match findPos is still the range
    // start, and the first pattern length would be passed over. The comparison below catches a sum
    // that wraps past 64 bits.
    const uint64_t from = m_buf.findPos + m_buf.findPattern.size();
    if (from < m_buf.findPos || !Search(from, end, match)) return false;
    m_buf.findPos = match;
    return true;
}

bool CBufOps::AcceptFill(uint64_t start, uint64_t end, const CString& data, bool asText, bool random, CString& box)
{
    m_buf.fillStart = start;
    m_buf.fillEnd = end;
    const char* err = nullptr;
    if (start > end)
        err = "Input error: Start Address >= End Address";
    else if (start < m_buf.start)
        err = "Input error: Start Address < Buffer Start Address";
    else if (end > m_buf.end)
        err = "Input error: End Address > Buffer End Address";
    if (err) {
        m_set.Log(2, "%s", err);
        box = err;
        return false;
    }
    m_buf.fillAsText = asText ? 1 : 0;
    m_buf.fillRandom = random ? 1 : 0;
    // Cleared before the input is examined, so refused data leaves no pattern and Fill then writes
    // nothing. A refused range returns earlier and keeps the old pattern.
    m_buf.fillPattern.clear();
    if (random) return true;
    if (data.IsEmpty()) {
        box = "Please input data to be filled";
        return false;
    }
    std::vector<uint8_t> pattern;
    if (asText) {
        pattern = TextBytes(data);
    } else if (!CHexText::HexStrToBytes(data.GetString(), pattern)) {
        box = "Translate string to hex failed, Please check all the characters are valid";
        return false;
    }
    m_buf.fillPattern = std::move(pattern);
    return true;
}

int CBufOps::Fill(const CString& typed, const Progress& progress)
{
    const uint64_t start = m_buf.fillStart, end = m_buf.fillEnd;
    if (start > end) return -1;
    const uint64_t total = end - start + 1; // 0 only for the whole 64-bit space
    // Progress counts units of 512 bytes: 0 to 0xFFF is 4096 bytes and gives 8. A range below 512
    // bytes reports 0.
    const uint32_t range = uint32_t(total / 512);
    if (progress) progress(range, 0);
    const std::vector<uint8_t>& pat = m_buf.fillPattern;
    std::vector<uint8_t> block;
    uint64_t blockSize = kBlock;
    if (!m_buf.fillRandom) {
        if (pat.empty()) return 0;
        // Whole copies of the pattern, so every block starts on the pattern.
        const uint64_t copies = (pat.size() + kBlock - 1) / pat.size();
        // Rounded up, so a block holds at least kBlock bytes; a pattern longer than kBlock gives
        // one copy.
        blockSize = copies * pat.size();
        block.resize(blockSize);
        for (uint64_t i = 0; i < blockSize; i += pat.size()) memcpy(block.data() + i, pat.data(), pat.size());
    } else {
        block.resize(blockSize);
    }
    int ret = 0;
    uint64_t done = 0;
    for (uint64_t a = start; a <= end;) {
        const uint64_t n = std::min<uint64_t>(blockSize, end - a + 1);
        if (m_buf.fillRandom)
            for (uint64_t i = 0; i < n; ++i) block[i] = uint8_t(rand() & 0xFF);
        // A failed write is remembered in the result, but the loop goes on with the next block,
        // unlike Clear.
        if (m_set.WriteBuf(a, block.data(), n) == 0) ret = -1;
        done += n;
        if (progress) progress(range, uint32_t(done / 512));
        a += n;
        if (a == 0) break;
    }
    if (progress) progress(range, range);
    if (m_buf.fillRandom)
        m_set.Log(0, "Buffer : Data filled with Random bytes");
    else
        m_set.Log(0, "Buffer : Data filled with %s", typed.GetString());
    return ret;
}

// Without a shown result the size is set to 0, which CBufMapXml::ChksumFixInfo reads as no
// checksum.
void CBufOps::FixChecksum(bool resultShown, uint64_t start, uint64_t end, const CString& kindName)
{
    // Zeroing the whole array and copying at most one byte less than its size keeps the name
    // terminated; a longer name is cut.
    memset(m_buf.chkName, 0, sizeof m_buf.chkName);
    if (!resultShown) {
        m_buf.chkStart = 0;
        m_buf.chkSize = 0;
        return;
    }
    m_buf.chkStart = start;
    // Both ends count: 0x100 to 0x1FF gives a size of 0x100.
    m_buf.chkSize = end - start + 1;
    strncpy(m_buf.chkName, kindName.GetString(), sizeof m_buf.chkName - 1);
}
