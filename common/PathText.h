// Stateless helpers used all over the program: the program folder, the parts
// of a file path, deleting a folder tree, byte arrays as hexadecimal text,
// checksum type names, braced lists and code-page conversions. Texts are in
// the local code page unless said otherwise; every function is thread-safe.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CSerial;

// Folder of the running program without a trailing separator; every file
// the program keeps beside itself is this folder + "/" + its relative name.
CString GetAppPath();

// Path parts. The last '\' is looked for first and the last '/' only when
// the path holds no '\', so paths written either way are understood.
CString GetFileTitleFromPath(const CString& path);
CString GetFileNameFromPath(const CString& path);
CString GetFileExtFromPath(const CString& path);
CString GetFileDirFromPath(const CString& path);

// Deletes a folder with everything in it; single failures are skipped.
// Symbolic links are removed as links and never followed, so nothing
// outside the folder is touched.
void DeleteDirectory(const CString& folder);

// Hexadecimal text to bytes, first character the high nibble (an odd text
// reads as if a '0' stood in front). Returns the byte count, -2 when the
// buffer is too small (nothing written) or -1 at a non-hex character.
int HexTextToBytes(const char* hex, uint32_t bufferSize, uint8_t* buffer);
// A new upper-case hex text of the bytes (free it with delete[]); *outLength
// receives its size with the terminating zero. Null on bad arguments.
char* BytesToHexText(const uint8_t* bytes, uint32_t length, uint32_t* outLength);
// The bytes as "%02X" pairs, first byte first. Returns 1.
int BytesToHexString(const uint8_t* bytes, uint32_t length, CString& out);
// The bytes as one unsigned hex number without leading zeros; flag 1: the
// first byte is the most significant, otherwise the least. 1, or 0 on failure.
constexpr int HEXNUM_MSB_FIRST = 1;
int BytesToHexNumberString(const uint8_t* bytes, int flag, uint32_t length, CString& out);
// Hex text to a byte list. STRTOBYTES_PAIRS: every two characters give one
// byte (even length required); otherwise the text is one number without
// leading zero bytes. STRTOBYTES_MSB_FIRST: the list is most significant
// byte first. 1, or 0 (empty list) on a bad text.
constexpr int STRTOBYTES_MSB_FIRST = 1;
constexpr int STRTOBYTES_PAIRS = 4;
int StrToBytes(const CString& text, int flags, std::vector<uint8_t>& out);

// Display name of a project checksum type ("CRC32" …, "Unknown").
CString GetChecksumTypeName(int type);

// "{A}{B}" into the stream as the zero-terminated texts "A" and "B"; inner
// braces stay. 0 (stream untouched) when the braces do not balance.
int ExtractBracedText(const CString& text, CSerial& stream);

// Local code page to UTF-8 and UTF-8 to the OEM code page, each with the
// terminating zero: 1 and *outLength = bytes written, -1 when the result
// does not fit in size bytes (nothing written), 0 on failure.
int AnsiToUtf8(const char* text, char* buffer, uint32_t size, uint32_t* outLength);
int Utf8ToMbcs(const char* text, char* buffer, uint32_t size, uint32_t* outLength);
