// The adapter of each socket can be switched on or off by the operator, an
// automation link or a remote client. The state lives in the site record as
// one active flag per socket and the adapter-enable mask (bit i = socket i);
// the programmer learns it with the chip options (command 14), which carry
// the site's own mask, never a change to the project's.
#pragma once

#include <cstdint>

class CPylonDev;

// Bit i for every socket below the site's socket count whose flag is 1.
uint32_t GetAdapterEnableMask(CPylonDev* link);
// Set the flags from the new mask and, when the site holds the project,
// send it with the chip options. -38 for mask 0 (nothing changes), 0 when
// the mask is already the current one (nothing sent), else the option
// download's result (the record holds the new state either way). Sync is
// the automation link's way, Set the panel's and the remote client's; they
// differ only in their log line.
int SyncAdapterEnable(CPylonDev* link, uint32_t mask);
int SetAdapterEnable(CPylonDev* link, uint32_t mask);

// Every socket of the site failed (result word 4): the 2-bit codes (socket
// i at bits 2i, 3 fail), the socket count, and for an operation with a
// statistics slot the fail counter raised and the slot's counters. 0.
int SummarizeSocketResults(CPylonDev* link, uint32_t* codes, uint32_t operation, uint32_t* socketCount,
                           uint32_t* passCount, uint32_t* failCount);

// Socket position 0..7 to its number when the two rows of four are swapped:
// 0..3 -> 5..8, 4..7 -> 1..4.
void MapSocketNumber(uint8_t* position);
