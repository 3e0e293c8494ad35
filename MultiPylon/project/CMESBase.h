// The MES record of the loaded project and its work-order break point.
//
// The workbook lookups fill the Dravo or the Excel MES group; the project bar
// loads the path GetShowText forms from it, and the load checks the project's
// checksum against the group's Checksum. The break point "stamp/MESBK.abk"
// keeps type, group, project path, operation and countdown so that an
// interrupted work order resumes. The record lives as long as the project
// object; closing or replacing a project leaves it alone.
//
// Break-point file: one byte stream (zero-terminated local texts,
// little-endian integers): type; for "Dravo" and "Excel MES" also the five
// group texts, the project path, the operation name, done (u32), limit (u32)
// and 16 zero bytes; last the CRC-32 of every byte before it.
#pragma once

#include "MESProjInfo.h"

#include "common/CMultiCfg.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <string>

class CMESBase {
public:
    static constexpr const char* kBreakpointTail = "/stamp/MESBK.abk";

    // The break point beside the program (AppDir()).
    CMESBase();
    // The break point at the given file (tests, tools).
    explicit CMESBase(std::string breakpointPath);
    virtual ~CMESBase() = default;
    CMESBase(const CMESBase&) = default;
    CMESBase& operator=(const CMESBase&) = default;

    // The project path of the group that the settings' MES type selects
    // (root / software code / project file name, '\' in the root read as
    // '/'); empty with MES off or for another type.
    CString GetShowText(const CMultiCfg& cfg) const;
    // The group of a type; null for the types without one.
    MESProjInfo* Group(const CString& type);
    const MESProjInfo* Group(const CString& type) const;

    // Stores the operation and countdown pair in the record and writes the
    // break point (temporary file, flushed, renamed; the folder is made).
    // 0, -29 not writable, -28 the stream could not be built.
    int SaveBreakpoint(const CMultiCfg& cfg, const CString& operation, uint32_t done, uint32_t limit);
    // Reads the break point into the record and sets the settings'
    // MESFirstBoot to its operation. 0, -29 no file, -30 short or cut, -101
    // check value wrong; on failure nothing changes.
    int LoadBreakpoint(CMultiCfg& cfg);
    const std::string& BreakpointPath() const { return m_breakpointPath; }

    CString m_type;               // the MES type the record was filled for
    MESProjInfo m_dravo;          // filled by the Dravo lookups
    MESProjInfo m_excel;          // filled by the Excel MES lookups
    CString m_firstOperation;     // operation stored with the last break point
    uint32_t m_done = 0;          // countdown pair of that operation
    uint32_t m_limit = 0;

private:
    std::string m_breakpointPath;
};
