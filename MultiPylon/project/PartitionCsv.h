// NAND partition tables in CSV form: each line holds three decimal numbers
// and a hexadecimal default value ("0x.."), separated by commas or
// semicolons; each becomes a 16-byte record (four little-endian u32) written
// through the parse request's target from address 0 on.
#pragma once

#include "common/abi/FormatDeckApi.h"

#include <istream>

// 0, or -1 when the file cannot be opened or a line cannot be read (the
// records before that line stay written). Logs through the request's log.
int LoadPartitionCsv(ParseRequest& request, const char* path);
// The same over the lines of a stream.
int LoadPartitionCsvStream(ParseRequest& request, std::istream& in);
