// The user-buffer writes of a configuration page (DataPaneInfo list): a
// write to an address and length already listed replaces its bytes, any
// other write is appended; freeing the list frees every separate block.
#pragma once

#include "DrvParaApi.h"

void RecordDataPaneWrite(DataPaneInfoList& list, uint64_t address, const uint8_t* bytes, uint32_t length);
// The listed bytes of that address and length, or null.
const DataPaneInfo* FindDataPaneWrite(const DataPaneInfoList& list, uint64_t address, uint32_t length);
void FreeDataPaneList(DataPaneInfoList& list);
// 8-bit sum over every entry of the 8 address bytes and the data bytes.
uint8_t DataPaneListSum(const DataPaneInfoList& list);
