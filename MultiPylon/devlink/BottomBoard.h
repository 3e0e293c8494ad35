// What the programmer tells about itself through custom-tag requests rather
// than in a reply block: the bottom board of a bottom-board model (presence,
// name, 64-bit UID) and the chip UIDs of one or of all sockets. One handler
// stores each of them in the site record.
#pragma once

#include <cstdint>

class CPylonDev;

enum : uint32_t {
    TAG_BOTTOM_BOARD = 0x20000100,      // u32 state, 16 bytes name
    TAG_ALL_UID_DATA = 0x20000304,      // UID data of every socket
    TAG_BOTTOM_BOARD_UID = 0x20000502,  // u64 UID
};

// The two boards that mean eight sockets; the second carries eMMC.
constexpr const char* kBottomBoardKQ01 = "BtmBoard-KQ01";
constexpr const char* kBottomBoardKQ02 = "BtmBoard-KQ02";

// Custom-tag handler for the bottom-board, bottom-board UID, UID and all-UID
// tags: 0 for those four (also when their data are short, which is logged),
// -1 for any other tag. The context is not used.
int32_t OnUIDTagRequest(CPylonDev* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);

// Asks the programmer for its bottom board and, when one is fitted, its UID.
// The result of the first custom command (0 on success).
int DetectBottomBoard(CPylonDev* link);

// -1 the board was not read or is unknown, 1 no board fitted, 2 a known board.
int CheckBottomBoardName(CPylonDev* link);
