/*
 * Runs one checksum over an address range of a buffer set, using a library loaded at run time.
 * Calculate drives it: Bind resolves the exports and opens a handle, Compute streams the range
 * through ReadBuf in blocks, and the raw result bytes are then formatted as text. The handle and
 * function pointers live in the object, so Bind must succeed before Compute, and the destructor's
 * Free undoes it on each return path.
 */
#include "CStdChkLib.h"

#include <algorithm>

bool CStdChkLib::Bind(const CString& folder, const tChksumCfg& kind)
{
    Free();
    if (!CChkCfg::IsBareName(kind.Dll)) return false;
    CString path = folder;
    path += "/stdchk/";
    path += kind.Dll;
    m_module = LoadLibrary(path.GetString());
    if (!m_module) return false;
    m_getHandle = GetProc<PFN_GetChksumHandle>(m_module, "GetChksumHandle");
    m_init = GetProc<PFN_InitChksum>(m_module, "InitChksum");
    m_calc = GetProc<PFN_CalcChksum>(m_module, "CalcChksum");
    m_get = GetProc<PFN_GetChksum>(m_module, "GetChksum");
    m_put = GetProc<PFN_PutChksumHandle>(m_module, "PutChksumHandle");
    if (!m_getHandle || !m_init || !m_calc || !m_get || !m_put) {
        Free();
        return false;
    }
    m_handle = m_getHandle();
    if (m_handle == 0 || !m_init(m_handle, kind.Name.GetString())) {
        // When the kind is refused the handle is already open; Free hands it back before
        // unloading.
        Free();
        return false;
    }
    return true;
}

void CStdChkLib::Free()
{
    if (m_module) {
        // The handle goes back to the library that made it.
        if (m_put && m_handle) m_put(m_handle);
        FreeLibrary(m_module);
    }
    m_module = nullptr;
    m_handle = 0;
    m_getHandle = nullptr;
    m_init = nullptr;
    m_calc = nullptr;
    m_get = nullptr;
    m_put = nullptr;
}

bool CStdChkLib::Compute(CMultiBuf& set, const tBufInfo& buf, uint64_t start, uint64_t end, int size,
                         std::vector<uint8_t>& result, const Progress& progress)
{
    result.clear();
    if (!m_module || size < 1 || size > CChkCfg::kMaxBytes) return false;
    if (start > end || start < buf.start || end > buf.end) return false;
    result.assign(size_t(size), 0);
    const uint64_t total = end - start + 1;
    const uint32_t range = uint32_t(total / 512);
    if (progress) progress(range, 0);
    const uint32_t blockSize = 32768;
    std::vector<uint8_t> block(blockSize);
    for (uint64_t a = start; a <= end;) {
        // The last block is cut to the range: 40000 bytes go as 32768 and then 7232.
        const uint32_t n = uint32_t(std::min<uint64_t>(blockSize, end - a + 1));
        if (set.ReadBuf(a, block.data(), n) != n || !m_calc(m_handle, block.data(), n)) return false;
        if (progress) progress(range, uint32_t((a - start) / 512));
        a += n;
        // After a range that ends at the top of the 64-bit space the address wraps to 0, and a <=
        // end would then hold for ever.
        if (a == 0) break;
    }
    if (progress) progress(range, range);
    return m_get(m_handle, result.data(), uint32_t(size)) != 0;
}

int CStdChkLib::Calculate(const CString& folder, const tChksumCfg& kind, CMultiBuf& set, const tBufInfo& buf,
                          uint64_t start, uint64_t end, CString& value, const Progress& progress)
{
    CStdChkLib lib;
    if (!lib.Bind(folder, kind)) return 0;
    std::vector<uint8_t> result;
    if (!lib.Compute(set, buf, start, end, CChkCfg::ResultSize(kind), result, progress)) return -1;
    value = CChkCfg::FormatValue(kind, result.data(), int(result.size()));
    return 1;
}
