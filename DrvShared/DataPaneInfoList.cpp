/*
 * Keeps a list of writes keyed by address and length together, so equal addresses with different
 * lengths are separate entries. SetBytes holds up to 64 bytes inside the entry and puts longer
 * data in a malloc block, which belongs to the entry until it is replaced or FreeDataPaneList
 * frees it.
 */
#include "DataPaneInfoList.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void SetBytes(DataPaneInfo& e, const uint8_t* bytes, uint32_t length)
{
    // The old block goes before the copy, so bytes must not point into it.
    std::free(e.extData);
    e.extData = nullptr;
    std::memset(e.data, 0, sizeof e.data);
    e.length = length;
    if (length <= 64) {
        if (length) std::memcpy(e.data, bytes, length);
        return;
    }
    e.extData = static_cast<uint8_t*>(std::malloc(length));
    if (!e.extData) throw std::bad_alloc();
    std::memcpy(e.extData, bytes, length);
}

} // namespace

void RecordDataPaneWrite(DataPaneInfoList& list, uint64_t address, const uint8_t* bytes, uint32_t length)
{
    for (DataPaneInfo& e : list)
        if (e.address == address && e.length == length) {
            SetBytes(e, bytes, length);
            return;
        }
    // Zeroed because SetBytes frees extData first.
    DataPaneInfo e{};
    e.address = address;
    SetBytes(e, bytes, length);
    list.push_back(e);
}

const DataPaneInfo* FindDataPaneWrite(const DataPaneInfoList& list, uint64_t address, uint32_t length)
{
    for (const DataPaneInfo& e : list)
        if (e.address == address && e.length == length) return &e;
    return nullptr;
}

void FreeDataPaneList(DataPaneInfoList& list)
{
    for (DataPaneInfo& e : list) std::free(e.extData);
    list.clear();
}

uint8_t DataPaneListSum(const DataPaneInfoList& list)
{
    uint8_t sum = 0;
    for (const DataPaneInfo& e : list) {
        // Address 0x0102 with the single byte FF sums to 1 + 2 + 255 = 258, kept as 2.
        for (int i = 0; i < 8; ++i) sum = uint8_t(sum + uint8_t(e.address >> (8 * i)));
        const uint8_t* p = e.Bytes();
        for (uint32_t i = 0; p && i < e.length; ++i) sum = uint8_t(sum + p[i]);
    }
    return sum;
}
