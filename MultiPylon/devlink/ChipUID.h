// The chip UIDs of a site's sockets, as the programmer reads them: all
// sockets in one custom command (tag 0x20000304) or one socket at a time
// (tag 0x20000300), and the link's per-socket chip table that the job
// events read.
//
// All-UID block, little-endian: u16 UID size, u8 first mask, u8 second mask
// (bit i = socket i; a UID counts only when its bit is set in both), then
// eight slots of UID size bytes, socket 1 first.
//
// Everything here runs on the thread of the site job that calls it.
#pragma once

#include <cstdint>

class CPylonDev;
class CSerial;
class CString;
struct SITEINFO;

enum : uint32_t {
    TAG_FETCH_ALLCHIPUID = 0x20000304,
    TAG_FETCH_CHIPUID = 0x20000300,
};

// Largest UID a socket can have.
constexpr uint32_t kMaxChipUIDSize = 256;

// Asks the site for the UID block of all its sockets. 0 with the block
// appended to out; otherwise the custom command's result ("Driver not
// support to fetch UID in one time" when the programmer never sent the
// block). While it runs, the link's UID-fetch flag is set.
int FetchAllSKTChipUID(CPylonDev* link, CSerial* out);

// The UID of one socket (1-based) for the serial-number host: from the
// all-UID block fetched before (appended as u16 size, u16 size, the UID),
// else asked of the programmer for that socket alone (appended as the
// programmer sent it). 0, or -1 for a malformed block or a socket without
// UID, or the custom command's result.
int FetchChipUIDForSN(CPylonDev* link, CSerial* out, int socketNumber);

// Keeps the link's per-socket chip table: with fetch, the UID text of every
// socket of a freshly fetched all-UID block and socket numbers 1 to 8 for
// records 0 to 7; without, socket number and serial-number label of one
// socket (0-based index). Always 0; a failed fetch leaves the UID texts.
int GetSocketUIDList(CPylonDev* link, SITEINFO* site, int socketIndex, int snIndex, bool fetch);

// The UID of every socket as upper-case hexadecimal text, fetched with
// FetchAllSKTChipUID: texts[i] for socket position i when bit i of the
// block's second mask is set, else left empty. The mask goes to *mask.
// 0, the fetch's result, or -1 for a block shorter than it announces.
int FetchSocketUIDTexts(CPylonDev* link, CString texts[8], uint8_t* mask);
