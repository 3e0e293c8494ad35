// Work-order break point: any bytes as MESBK.abk. A file that loads is
// written back and must load to the same record.
#include "project/CMESBase.h"

#include "support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static support::TempDir dir("fuzzmesbk");
    const std::string path = dir / "MESBK.abk";
    // The reader takes a path, so the input goes through a file that is overwritten on each run.
    if (!support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
    CMultiCfg cfg;
    cfg.MES.MESEn = 1;
    cfg.MES.MESManu = "Dravo";
    CMESBase in(path);
    // A refused file ends the run quietly; from here on the record counts as good, so a failed
    // save or reload aborts.
    if (in.LoadBreakpoint(cfg) != 0) return 0;
    if (in.SaveBreakpoint(cfg, in.m_firstOperation, in.m_done, in.m_limit) != 0) std::abort();
    CMESBase again(path);
    if (again.LoadBreakpoint(cfg) != 0 || again.m_type != in.m_type || again.m_done != in.m_done ||
        again.m_limit != in.m_limit || again.m_firstOperation != in.m_firstOperation)
        std::abort();
    // The types were just found equal, so both lookups ask for the same group; when the first
    // gives null there is nothing to compare.
    const MESProjInfo* a = in.Group(in.m_type);
    const MESProjInfo* b = again.Group(again.m_type);
    if (a && (a->MachineCode != b->MachineCode || a->Checksum != b->Checksum || a->SoftwareCode != b->SoftwareCode))
        std::abort();
    return 0;
}
