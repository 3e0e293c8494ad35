// ExtCSD registers preset per chip and adapter for the automatic master
// card: the table "<folder>/data/eMMC/extcsd_cfg.json" ({"Config": [{
// "ChipName", "Adapter", "ExtCSD": [{"ByteAddr": n, "Value": "0x.."}]}]})
// and its application to a make configuration.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "eMMCImageTypes.h"

#include <cstdint>
#include <utility>
#include <vector>

struct ExtCSDDefaultEntry {
    CString ChipName;
    CString Adapter;
    std::vector<std::pair<uint32_t, uint32_t>> Registers;   // byte address, value; file order
};

class ExtCSDDefaultConfig {
public:
    // The table under the folder (the program folder when empty); a missing
    // or unreadable file, a document that does not parse or lacks "Config"
    // leave the table empty. Pairs with a byte address outside 0-511 or a
    // value that is not "0x" and hexadecimal digits are skipped. 0.
    int Load(const CString& folder);
    // The same from a text (the file's content).
    int LoadText(const CString& text);
    // 1 with the first entry of that chip and adapter (both compared with
    // letter case), 0 when none.
    int FindEntry(const CString& chipName, const CString& adapter, ExtCSDDefaultEntry& out) const;

    const std::vector<ExtCSDDefaultEntry>& Entries() const { return m_entries; }

private:
    std::vector<ExtCSDDefaultEntry> m_entries;
};

// Applies an entry to the make configuration: each register not configured
// yet is marked configured; 162, 167, 177 and 179 set their field (167 also
// WR_REL_PARAM 0x05), others log "Not Support ByteAddr[%d]". The flags word
// gets bit 8. 0.
int ApplyExtCSDDefaults(const ExtCSDDefaultEntry& entry, eMMCMakeConfig& make, CLogMsg* log);
