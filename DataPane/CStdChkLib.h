// One standard checksum library bound for one computation: loaded from the
// "stdchk" folder, its five exports taken, a handle initialised with the
// kind's name; unloaded again when the object goes.
#pragma once

#include "CChkCfg.h"
#include "CMultiBuf.h"
#include "StdChkApi.h"

#include "common/platform/DynLib.h"

#include <cstdint>
#include <functional>
#include <vector>

class CStdChkLib {
public:
    using Progress = std::function<void(uint32_t range, uint32_t pos)>;

    CStdChkLib() = default;
    ~CStdChkLib() { Free(); }
    CStdChkLib(const CStdChkLib&) = delete;
    CStdChkLib& operator=(const CStdChkLib&) = delete;

    // Loads `folder`/stdchk/<Dll> and initialises it for the kind. False
    // (and nothing bound) when the name is not a bare file name, the library
    // does not load, an export is missing, the handle is 0 or the kind is refused.
    bool Bind(const CString& folder, const tChksumCfg& kind);
    void Free();
    bool IsBound() const { return m_module != nullptr; }

    // Feeds [start, end] of the buffer to the bound library and takes the
    // result of `size` bytes. False when the range is not inside the buffer,
    // the size is out of range, a block is short or the library refuses.
    bool Compute(CMultiBuf& set, const tBufInfo& buf, uint64_t start, uint64_t end, int size,
                 std::vector<uint8_t>& result, const Progress& progress = {});

    // The page's Checksum after its dialog: bind, compute, format. 1 with the
    // value in `value`; 0 when nothing could be bound (silent); -1 when the
    // computation failed ("Get Checksum Failed").
    static int Calculate(const CString& folder, const tChksumCfg& kind, CMultiBuf& set, const tBufInfo& buf,
                         uint64_t start, uint64_t end, CString& value, const Progress& progress = {});

private:
    HMODULE m_module = nullptr;
    uint64_t m_handle = 0;
    PFN_GetChksumHandle m_getHandle = nullptr;
    PFN_InitChksum m_init = nullptr;
    PFN_CalcChksum m_calc = nullptr;
    PFN_GetChksum m_get = nullptr;
    PFN_PutChksumHandle m_put = nullptr;
};
