// The serial-number side the project owns, as the project itself reaches
// it: the generator host (chip name, SNC files and modes, the generator's
// name and progress), the serial-number data file, and the unique-ID
// library. The serial-number subsystem implements it and the program
// installs it in the project at start-up (CProjInfo::SetSNHost); without one
// the project has no generator ("Disable"), refuses SNC files and makes its
// identifiers itself.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CChipSN;

// Description of a serial-number data file (base path without extension,
// chip, adapter, project checksum text, generator name).
struct SNDataFileDesc {
    CString PathName;
    CString ChipName;
    CString AdpName;
    CString CheckSum;
    CString SNGen;
};

// An SNC file already at the place where a legacy serial-number record is
// converted, against the file the record converts to.
enum class LegacySNCFile {
    kNone,      // no file there, or the record converts to none
    kSame,      // whole, and made from this record: it holds the progress
    kChanged,   // whole, but made from another record (fields, mode or chip)
    kDamaged,   // there, but unreadable, cut short, failing its checksums or
                // with a break point outside its range
};

// What became of the file of a legacy record under the name it had before
// converted files were named by their record (the project's title only).
enum class FormerSNCFile {
    kNone,      // none there, or another record's: nothing taken over, it stays
    kTaken,     // this record's: moved to the record's name, progress and all
    kDamaged,   // there but damaged: whose progress it holds is unknown
    kRefused,   // another program holds it, or it could not be moved (logged)
};

class ISNHost {
public:
    virtual ~ISNHost() = default;

    // ---- Generator host
    virtual void SetChipName(const CString& name) = 0;
    virtual CString GetGeneratorName() const = 0;
    // 1 while an SNC file drives the generator (it keeps its own progress).
    virtual int IsSNCFileMode() const = 0;
    virtual uint32_t GetProgramIndex() const = 0;
    virtual uint32_t GetEndIndex() const = 0;
    virtual int UnloadSNGenerator() = 0;
    // Unbinds, frees the settings and resets start, total and indexes.
    virtual void ClearSNConfig() = 0;
    // A project naming an SNC file: 0 ready, -1 failed (logged).
    virtual int LoadSNCModeFile(const CString& path) = 0;
    // The name (no folder) of the file a legacy serial-number record
    // converts to, one per record; empty when it converts to none.
    virtual CString LegacySNCFileName(const CString& chipName, const CChipSN& legacy) = 0;
    // One SNC file has one issuer: the host holds the file at path before
    // it is read or written, and until the configuration is cleared. 1
    // held, 0 refused: another program holds it (logged, and shown outside
    // server mode).
    virtual int HoldSNCFile(const CString& path) = 0;
    // A reload of the project: the SNC files the host holds stay held
    // through the reset of the old project, and the load that needs one of
    // them takes that hold over, so that no other program gets the file in
    // between; ReleaseKeptHolds, after the load, lets go of the others.
    virtual void KeepHolds() {}
    virtual void ReleaseKeptHolds() {}
    // Writes a complete SNC file for a project's legacy serial-number
    // record (on a host of its own, under the hold of HoldSNCFile). 1
    // written, 0 not.
    virtual int CreateSNCFile(const CString& path, const CString& chipName, const CChipSN& legacy) = 0;
    // What lies at path against the file CreateSNCFile would write there;
    // reads only.
    virtual LegacySNCFile MatchLegacySNCFile(const CString& path, const CString& chipName,
                                             const CChipSN& legacy) = 0;
    // The record's file under its former name moved to path (held already)
    // when it holds this record's progress.
    virtual FormerSNCFile TakeOverFormerSNCFile(const CString& former, const CString& path, const CString& chipName,
                                                const CChipSN& legacy) = 0;
    // Loads the file a legacy record was converted to into the host, which
    // keeps it as the record's progress file: break points go on to it while
    // the host gives out the record's numbers, wherever the settings are
    // saved. 1 read, 0 not (logged).
    virtual int LoadLegacySNCFile(const CString& path) = 0;
    // 1 bound, 0 refused (logged).
    virtual int LoadSNGenerator(const CString& name) = 0;
    // 1 when the generator stored its settings.
    virtual int SaveSNGerCtrlsValue() = 0;
    // The bound generator made ready to give numbers without its settings
    // window (nobody to show it to), from beyond the numbers on chips: 0, or
    // -1 with the failing step logged.
    virtual int PrepareWindowless() = 0;

    // ---- Serial-number data file: made only when the serial-number
    // server client is connected; 1 made, 0 not.
    virtual bool IsSNServerConnected() const = 0;
    virtual int GenerateSNDataFile(const SNDataFileDesc& desc) = 0;

    // ---- Unique-ID library: false when it is not bound.
    virtual bool NextUniqueID(uint64_t& id) = 0;
};
