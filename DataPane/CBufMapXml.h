// Reading and writing the buffer map: the XML that says which named
// buffers a chip has and which address range each one covers.
#pragma once

#include "CMultiBuf.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class CBufMapXml {
public:
    // Hexadecimal digits only, no prefix; empty is 0; wraps at 64 bits.
    static uint64_t ParseHexValue(const char* text, size_t length, bool* error);
    // "low-high" split at the first '-', or a single value.
    static bool ParseRange(const char* text, size_t length, tAddrRange* range);
    // Comma-separated values and ranges.
    static bool ParseRangeList(const char* text, std::vector<tAddrRange>* list);
    static bool RangeListContains(const std::vector<tAddrRange>& list, uint32_t number);

    // Replaces the owner's buffers with those of the DataPane element chosen
    // for algo (from a chip file) or the first one (from project text).
    static int LoadBufferMap(CMultiBuf& owner, TiXmlDocument& doc, uint32_t algo, bool fromText);
    // The chip XML file, falling back to its ".extdata" companion.
    static int LoadChipXml(CMultiBuf& owner, const CString& path, uint32_t algo);
    // 0 when the file (or its companion) has a DataPane element for algo.
    static int CheckChipXml(CMultiBuf& owner, const CString& path, uint32_t algo);
    // The text that SerialBufferInfo wrote; a parse error leaves the set as it was.
    static int LoadFromText(CMultiBuf& owner, const CString& text);

    static CString Serialize(const CMultiBuf& owner);
    static CString ChksumFixInfo(const CMultiBuf& owner);

private:
    static TiXmlElement* ChooseElement(CMultiBuf& owner, TiXmlDocument& doc, uint32_t algo, bool fromText,
                                       bool storeSelect);
    static int ReadBuffers(CMultiBuf& owner, TiXmlElement* pane);
    static int CheckOrder(CMultiBuf& owner);
    static int LoadFile(CMultiBuf& owner, const CString& path, TiXmlDocument& doc);
    static int CheckOneFile(CMultiBuf& owner, const CString& path, uint32_t algo);
    static int ReadOneFile(CMultiBuf& owner, const CString& path, uint32_t algo);
};
