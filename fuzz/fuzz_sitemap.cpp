// The stored site map and machine-type lists come from a file the operator
// may edit by hand: any text must parse without harm, and a map written back
// must read back the same.
#include "common/CMultiCfg.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CString text(std::string(reinterpret_cast<const char*>(data), size));
    std::map<CString, CString> map;
    CMultiCfg::ParseSiteMap(text, map);
    std::map<CString, CString> again;
    CMultiCfg::ParseSiteMap(CMultiCfg::FormatSiteMap(map), again);
    if (again != map) std::abort();

    std::vector<CString> list;
    CMultiCfg::SplitMachTypes(text, list);
    size_t total = 0;
    for (const auto& s : list) total += size_t(s.GetLength());
    if (total > size) std::abort();
    return 0;
}
