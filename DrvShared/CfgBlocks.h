// The ChipInfo and Buffer blocks of a configuration file, built from and
// parsed into the driver parameter record.
//
//   ChipInfo: u32 algorithm, u32 user-buffer size low, u32 high, then
//             zero-terminated texts: chip name, adapter name, driver library
//             path, XML path, help topic, help file, author, creation date
//             ("%04d%02d%02d:%02d%02d"), program version
//   Buffer:   u32 count, then per entry u64 address, u32 length, the bytes
#pragma once

#include "DrvParaApi.h"
#include "common/CByteBuffer.h"
#include "common/platform/CString.h"

struct CfgChipInfo {
    uint32_t algorithm = 0;
    uint64_t userBufferSize = 0;
    CString chipName, adapterName, driverPath, xmlPath, helpTopic, helpFile, author, date, version;
};

// "%04d%02d%02d:%02d%02d" of the local time now.
CString CfgDateNow();
// The computer's name (at most 128 characters), empty when unknown.
CString CfgAuthor();

void BuildChipInfoBlock(const DrvPara& para, const CString& author, const CString& date, CByteBuffer& out);
bool ParseChipInfoBlock(CByteBuffer& in, CfgChipInfo& out);
void BuildBufferBlock(const DataPaneInfoList& list, CByteBuffer& out);
// The entries of a Buffer block; false when it ends early or an entry's
// length goes past the block (the list is then empty).
bool ParseBufferBlock(CByteBuffer& in, DataPaneInfoList& list);

// Copies a text into a fixed record field, cut to fit and zero-terminated.
template <size_t N> void SetField(char (&field)[N], const CString& text)
{
    size_t n = size_t(text.GetLength()) < N - 1 ? size_t(text.GetLength()) : N - 1;
    for (size_t i = 0; i < n; ++i) field[i] = text.GetString()[i];
    field[n] = 0;
}
