// What a site job reaches beyond the programmer link and the device
// manager: the automation link, the panel's sound worker, the serial-number
// server client, and the Pelkor MES connector. Each operation's default is
// what the program does without other partners: the automation link is
// told through the device manager, no sound plays, the serial-number items
// go to the project's data file and to the program's one server client, no
// MES connector is asked. The serial numbers themselves come from the
// project's generator host. The program and the tests replace the
// operations they have a partner for.
#pragma once

#include "common/platform/CString.h"
#include "common/platform/WinMsg.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "serial/SNDataItem.h"

#include <cstdint>

class SiteJobPorts {
public:
    virtual ~SiteJobPorts() = default;

    // ---- Automation link (only asked while [Automatic] AutoEn is on),
    // through the device manager's link
    // Takes the site's ready flag away at the end of a job.
    virtual int AutoNotifySite(const CString& alias) { return GDevMng().AutoNotifySite(alias); }
    // Tells the link which sockets passed.
    virtual int AutoSetDone(const CString& alias, uint32_t passMask, uint32_t activeMask)
    {
        return GDevMng().AutoSetDone(alias, passMask, activeMask);
    }

    // ---- Sound worker: false when none runs (the message is not sent).
    virtual bool PostSound(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return false; }

    // ---- Serial-number server client
    // The serial-number server client's connected mark.
    virtual bool SNServerConnected();
    // A passed socket's serial-number item (its label the key it was kept
    // under) to the project's data file and, while the client is connected,
    // to the server. The data file's result.
    virtual int WriteSNDataItem(CProjInfo& project, int socket, const CString& device, const CString& label,
                                const SNDataItem& item);
    // The server's insert result for a socket of the site, taken and
    // cleared; false while none has arrived.
    virtual bool TakeInsertResult(const CString& alias, int socket, CString& result);

    // ---- Pelkor MES connector (only with the MES type "Pelkor")
    virtual void PelkorReportResult(bool /*passed*/) {}
    virtual void PelkorScanNext() {}
};
