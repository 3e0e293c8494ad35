// The library object and its exports. The library holds exactly one buffer
// set from load to unload; its address is the handle the create calls give.
#include "CBufMapXml.h"
#include "CMultiBuf.h"
#include "common/abi/DataPaneApi.h"
#include "common/ReturnCodes.h"

#include <cstring>
#include <type_traits>

#define DP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CDataPaneApp {
public:
    CMultiBuf m_buf;
};

// Built when the library loads and destroyed when it unloads, so repeated create calls work on
// this one set and give the same address.
CDataPaneApp theApp;

// A handle is a pointer to the caller's variable, which holds the set's address. A null pointer
// and a variable that holds null both give nullptr, and the exports test for that before they
// touch the set.
CMultiBuf* SetOf(HMULTIBUF* h) { return h ? static_cast<CMultiBuf*>(*h) : nullptr; }

// Zeroes the whole target before copying, so a text that fits is terminated; one that does not fit
// writes nothing. With needRoomForZero one more byte must be free: for a length of 10, 9
// characters fit without it but only 8 with it.
int CopyOut(const CString& text, char* out, int length, bool needRoomForZero)
{
    size_t n = size_t(text.GetLength());
    if (!out || length <= 0) return rcode::datapane::kBufferTooSmall;
    bool fits = needRoomForZero ? n + 1 < size_t(length) : n < size_t(length);
    if (!fits) return rcode::datapane::kBufferTooSmall;
    memset(out, 0, size_t(length));
    memcpy(out, text.GetString(), n);
    return rcode::kOk;
}

} // namespace

DP_EXPORT int CheckXMLInvalid(ILogBase* logger, tBufCreateInfo* info)
{
    // Without info the call only stores the logger, null included, and still answers kFailed, so
    // that code alone does not mean a bad XML.
    if (!info) {
        theApp.m_buf.m_logger = logger;
        return rcode::kFailed;
    }
    return theApp.m_buf.CheckXml(logger, info->xmlPath, info->algo);
}

DP_EXPORT int CreateBuffer(ILogBase* logger, CString folder, tBufCreateInfo* info, HMULTIBUF* handle)
{
    // The handle is given before the outcome is known, so the caller holds it even when creation
    // fails.
    if (handle) *handle = &theApp.m_buf;
    if (!info) return rcode::kFailed;
    return theApp.m_buf.CreateFromChipXml(logger, folder, info->xmlPath, info->algo, info->fillValue);
}

DP_EXPORT int CreateBufferWithXML(ILogBase* logger, CString folder, CString xml, uint8_t fillValue,
                                  HMULTIBUF* handle)
{
    if (handle) *handle = &theApp.m_buf;
    return theApp.m_buf.CreateFromXmlText(logger, folder, xml, fillValue);
}

DP_EXPORT int CreateBufferAlone(ILogBase* logger, CString folder, uint64_t size, uint8_t value, HMULTIBUF* handle)
{
    if (handle) *handle = &theApp.m_buf;
    return theApp.m_buf.CreateAlone(logger, folder, size, value);
}

DP_EXPORT int DeleteBuffer(HMULTIBUF* h)
{
    // The set object outlives this call and the caller's handle is not cleared, so later calls
    // through it still reach the set.
    CMultiBuf* set = SetOf(h);
    return set ? set->Delete() : 0;
}

DP_EXPORT int ReadBuffer(HMULTIBUF* h, uint64_t address, void* target, int32_t length)
{
    CMultiBuf* set = SetOf(h);
    // A negative length must stop here: the cast to uint64_t would turn -1 into 2^64 - 1 bytes.
    if (!set || length <= 0) return 0;
    return int(set->ReadBuf(address, target, uint64_t(length)));
}

DP_EXPORT int WriteBuffer(HMULTIBUF* h, uint64_t address, const void* source, int32_t length)
{
    CMultiBuf* set = SetOf(h);
    if (!set || length <= 0) return 0;
    return int(set->WriteBuf(address, source, uint64_t(length)));
}

DP_EXPORT int GetBufferCnt(HMULTIBUF* h)
{
    CMultiBuf* set = SetOf(h);
    return set ? int(set->m_buffers.size()) : 0;
}

DP_EXPORT int GetBufferInfo(HMULTIBUF* h, uint32_t index, tBufRange* range)
{
    CMultiBuf* set = SetOf(h);
    // The index is bounded before the slot is read, and an empty slot fails like a bad index;
    // range is left untouched in both cases.
    if (!set || !range || index >= set->m_buffers.size() || !set->m_buffers[index]) return rcode::kFailed;
    const tBufInfo& b = *set->m_buffers[index];
    range->Name = b.Name;
    range->start = b.start;
    range->end = b.end;
    return rcode::kOk;
}

DP_EXPORT int GetBufferInfoExt(HMULTIBUF* h, uint32_t index, tBufRangeExt* range)
{
    CMultiBuf* set = SetOf(h);
    if (!set || !range || index >= set->m_buffers.size() || !set->m_buffers[index]) return rcode::kFailed;
    const tBufInfo& b = *set->m_buffers[index];
    range->Name = b.Name;
    range->start = b.start;
    range->end = b.end;
    range->OrgValue = b.OrgValue;
    return rcode::kOk;
}

DP_EXPORT int SerialBufferInfo(HMULTIBUF* h, char* text, int length)
{
    CMultiBuf* set = SetOf(h);
    if (!set) return 0;
    return CopyOut(CBufMapXml::Serialize(*set), text, length, true);
}

DP_EXPORT int GetChksumFixInfo(HMULTIBUF* h, char* text, int length)
{
    CMultiBuf* set = SetOf(h);
    if (!set) return rcode::kFailed;
    // Cleared up front, so that a text too long for the target leaves an empty string there and
    // not the caller's old content.
    if (text && length > 0) memset(text, 0, size_t(length));
    return CopyOut(CBufMapXml::ChksumFixInfo(*set), text, length, false);
}

DP_EXPORT int SaveDataToFIZone(HMULTIBUF* h, uint32_t offset, const void* source, int32_t length)
{
    CMultiBuf* set = SetOf(h);
    if (!set || length < 0) return 0;
    return int(set->SaveDataToFIZone(offset, source, uint64_t(length)));
}

DP_EXPORT void EnablePrint(HMULTIBUF* h, int enable)
{
    if (CMultiBuf* set = SetOf(h)) set->m_printEnabled = enable;
}

DP_EXPORT int EnableWordDisplay(HMULTIBUF* h, int enable)
{
    CMultiBuf* set = SetOf(h);
    // No set answers 1 here, where the read and write exports answer 0.
    return set ? set->EnableWordDisplay(enable) : 1;
}

DP_EXPORT void ResetLogPtr(ILogBase* logger, HMULTIBUF* h)
{
    CMultiBuf* set = SetOf(h);
    // A null logger is ignored, so the current one stays.
    if (logger && set) set->m_logger = logger;
}

// The exports keep the types the callers bind them with.
static_assert(std::is_same_v<decltype(&CheckXMLInvalid), PFN_CheckXMLInvalid>);
// Names exported as extern "C" carry no parameter types, so a changed signature would still bind
// by name and pass wrong arguments; these checks stop the build instead.
static_assert(std::is_same_v<decltype(&CreateBuffer), PFN_CreateBuffer>);
static_assert(std::is_same_v<decltype(&CreateBufferWithXML), PFN_CreateBufferWithXML>);
static_assert(std::is_same_v<decltype(&CreateBufferAlone), PFN_CreateBufferAlone>);
static_assert(std::is_same_v<decltype(&DeleteBuffer), PFN_DeleteBuffer>);
static_assert(std::is_same_v<decltype(&ReadBuffer), PFN_ReadBuffer>);
static_assert(std::is_same_v<decltype(&WriteBuffer), PFN_WriteBuffer>);
static_assert(std::is_same_v<decltype(&GetBufferCnt), PFN_GetBufferCnt>);
static_assert(std::is_same_v<decltype(&GetBufferInfo), PFN_GetBufferInfo>);
static_assert(std::is_same_v<decltype(&GetBufferInfoExt), PFN_GetBufferInfoExt>);
static_assert(std::is_same_v<decltype(&SerialBufferInfo), PFN_SerialBufferInfo>);
static_assert(std::is_same_v<decltype(&GetChksumFixInfo), PFN_GetChksumFixInfo>);
static_assert(std::is_same_v<decltype(&SaveDataToFIZone), PFN_SaveDataToFIZone>);
static_assert(std::is_same_v<decltype(&EnablePrint), PFN_EnablePrint>);
static_assert(std::is_same_v<decltype(&EnableWordDisplay), PFN_EnableWordDisplay>);
static_assert(std::is_same_v<decltype(&ResetLogPtr), PFN_ResetLogPtr>);
