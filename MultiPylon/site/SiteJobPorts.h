// What a site job reaches beyond the programmer link and the device
// manager: the automation link, the panel's sound worker, the serial-number
// generator host with its server client, and the Pelkor MES connector. Each
// operation's default is what the program does now that none of them is
// present: no automation link is told anything (0), no sound plays, no
// generator hands out serial numbers ("Disable") and no server client is
// connected, no MES connector is asked. The program and the tests replace
// the operations they have a partner for.
#pragma once

#include "common/platform/CString.h"
#include "common/platform/WinMsg.h"
#include "project/CProjInfo.h"

#include <cstdint>

class SiteJobPorts {
public:
    virtual ~SiteJobPorts() = default;

    // ---- Automation link (only asked while [Automatic] AutoEn is on)
    // Takes the site's ready flag away at the end of a job: 0.
    virtual int AutoNotifySite(const CString& /*alias*/) { return 0; }
    // Tells the link which sockets passed: 0.
    virtual int AutoSetDone(const CString& /*alias*/, uint32_t /*passMask*/, uint32_t /*activeMask*/) { return 0; }

    // ---- Sound worker: false when none runs (the message is not sent).
    virtual bool PostSound(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return false; }

    // ---- Serial numbers
    // The generator the project's host names: "Disable", "SNScan" or a plug-in.
    virtual CString GeneratorName(CProjInfo& project) { return project.m_multiSN.GetGeneratorName(); }
    // The loaded chip takes generator serial numbers.
    virtual bool ChipSupportsSN() { return false; }
    // The generator's part of a Program job's serial-number step, once the
    // link is in MultiDirect mode: 0, -3, -36, -44, -45 or a download error.
    virtual int FetchGeneratorNumbers(uint32_t /*operation*/) { return 0; }
    // Hands an index with its result (1 programmed, 0 failed) to the generator.
    virtual void TellSNResult(int /*index*/, int /*result*/) {}
    // 1 when the index went back to the reuse queue, 0 when it is discarded.
    virtual int PutToReuseQueue(int /*index*/) { return 0; }
    virtual void SaveBreakPoint() {}
    // The serial-number server client's connected mark.
    virtual bool SNServerConnected() { return false; }
    // Writes the serial-number data item of a passed socket and sends it to the server.
    virtual void WriteSNDataItem(int /*socket*/, const CString& /*label*/, int /*index*/) {}
    // The server's insert result for a socket of the site, taken and
    // cleared; false while none has arrived.
    virtual bool TakeInsertResult(const CString& /*alias*/, int /*socket*/, CString& /*result*/) { return false; }

    // ---- Pelkor MES connector (only with the MES type "Pelkor")
    virtual void PelkorReportResult(bool /*passed*/) {}
    virtual void PelkorScanNext() {}
};
