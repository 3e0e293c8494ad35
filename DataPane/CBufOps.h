// What the buffer editor's page does to its buffer, without a window: clear,
// swap, go to, find and fill. The page's dialogs collect the user's values and
// show the message boxes whose texts these operations hand back; everything
// they keep between editor runs lives in the buffer's tBufInfo.
#pragma once

#include "CMultiBuf.h"

#include <cstdint>
#include <functional>
#include <vector>

class CBufOps {
public:
    static constexpr uint32_t kBlock = 32768;
    enum { SWAP_NONE = 0, SWAP_BYTE = 1, SWAP_WORD = 2, SWAP_BW = 3 };
    // Progress of a fill: range and position in units of 512 bytes.
    using Progress = std::function<void(uint32_t range, uint32_t pos)>;

    CBufOps(CMultiBuf& set, tBufInfo& buf) : m_set(set), m_buf(buf) {}

    // Writes the buffer's OrgValue over the whole buffer. 0 or -1.
    int Clear();
    // Stores the kind in the buffer and swaps the whole buffer block by
    // block; -1 when a block could not be swapped or a read/write failed.
    int Swap(int kind);
    int DoSwapByte(uint8_t* data, uint32_t size);
    int DoSwapWord(uint8_t* data, uint32_t size);
    int DoSwapBW(uint8_t* data, uint32_t size);

    // The Goto field: the stored address (the buffer's start when outside
    // it), as a word address in the 16-bit view.
    uint64_t GotoFieldValue() const;
    // The typed value (a word address in the 16-bit view) becomes the goto
    // address when it lies in the buffer; else `box` gets the message.
    bool AcceptGoto(uint64_t typed, CString& box);

    // Find settings; on refusal `box` gets the message to show.
    bool AcceptFind(uint64_t start, uint64_t end, const CString& data, bool asText, CString& box);
    // Searches the accepted range from its start; Next searches on from the
    // last match up to `end`. A match becomes the find position.
    bool FindFirst(uint64_t& match);
    bool FindNext(uint64_t end, uint64_t& match);
    // First match of the find pattern in [from, end] (inclusive end).
    bool Search(uint64_t from, uint64_t end, uint64_t& match);

    // Fill settings; on refusal `box` gets the message to show (it may stay
    // empty where only a log line is due).
    bool AcceptFill(uint64_t start, uint64_t end, const CString& data, bool asText, bool random, CString& box);
    // Fills the accepted range with the pattern or random bytes. `typed` is
    // the data text as the user typed it, for the log line.
    int Fill(const CString& typed, const Progress& progress = {});

    // Fix Checksum Show: with a result shown, the range and kind become the
    // buffer's fixed checksum; without one it is cleared.
    void FixChecksum(bool resultShown, uint64_t start, uint64_t end, const CString& kindName);

private:
    CMultiBuf& m_set;
    tBufInfo& m_buf;
};
