// The project's security solution as the per-socket result commit sees it:
// its ready flags and the two result reports of a Program job. The security
// layer lies above the programmer link and installs this port on the device
// manager at start-up.
#pragma once

#include "common/platform/CString.h"

// The solutions that take a per-socket result, by the name the project's
// driver extension data gives (compared without regard to case).
enum class SecureSolution { None, Vozodi, QuarvenMet };

class ISecureCommit {
public:
    virtual ~ISecureCommit() = default;
    // The project's chosen solution was loaded and initialised.
    virtual bool LoadAndInitIsOK() = 0;
    // The part that takes the results is ready: the provisioning client for
    // "VOZODI", the chip-key client for "QUARVEN_MET".
    virtual bool GetInitIsOK(SecureSolution solution) = 0;
    // "VOZODI": one programming record (result 0 pass, 1 fail; socket name
    // "SKT%d" with the 0-based socket index). Its own result.
    virtual int WriteProgrammingRecord(const CString& siteSN, int result, const CString& socketName) = 0;
    // "QUARVEN_MET": one key-burn result (slot: the 0-based socket index).
    virtual int ReportKeyBurnResult(const CString& id, int slot, int result) = 0;
};
