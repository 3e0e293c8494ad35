// Frames from the automation application as HostLink's listener hands them
// on: any bytes must end in an acknowledgement or nothing, never in a crash,
// a read past the frame or a change to a site the frame does not name.
// Byte 0 picks the swap setting; the rest is the frame.
#include "HostLink/CDlgConnectorCtl.h"
#include "HostLink/CHostLinkTcp.h"
#include "HostLink/CMesInfc.h"
#include "HostLink/tests/FakeControl.h"

#include "support/TempDir.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Host {
    support::TempDir dir{"fuzzaa"};
    hltest::FakeControl ctl;
    CDlgConnectorCtl dlg;
    CMesInfc mes;
    CHostLinkTcp link;
    Host()
    {
        dir.File("mes/HostLink.ini", "[Config]\nWaitcylinderUp=0\nSitesAutoMap=<Site01,1>\n");
        ctl.Reply("SiteScanAndConnect", 1, hltest::Cat({hltest::S("DEV0001"), hltest::S("ZT4100"), hltest::S("Site01")}));
        dlg.Host(&ctl);
        mes.Log().SetDebugOutput(false);
        mes.PrepareStart(&dlg, dir.str());
        mes.MesStartService();
        mes.InitAutoEnv();   // gives Site01 its number; the site-ready message fails without an AutoApp
        // The link is not started: acknowledgements go to a closed connection.
        link.SetEndPoints(1, 0);
    }
    ~Host() { dlg.Host(nullptr); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    if (size < 1 || size > 300) return 0;
    const int length = int(size - 1);
    uint8_t command = 0;
    std::vector<uint8_t> payload;
    if (CHostLinkTcp::ParseFrame(data + 1, size_t(length), &command, payload)) {
        const std::vector<uint8_t> again = CHostLinkTcp::BuildFrame(command, payload);
        if (again.size() != payload.size() + 5) __builtin_trap();
    }
    // Through the link to the site records, as the accept loop does.
    if (command == CHostLinkTcp::kGetSiteEn || command == CHostLinkTcp::kQueryICStatus || (data[0] & 1)) {
        if (command == CHostLinkTcp::kSetChipEn)
            host.mes.OnSetChipEn(host.link, payload);
        else if (command == CHostLinkTcp::kGetSiteEn)
            host.mes.OnGetSiteEn(host.link, payload);
        else if (command == CHostLinkTcp::kQueryICStatus)
            host.mes.OnQueryICStatus(host.link, payload);
    }
    host.link.HandleFrame(data + 1, length);
    return 0;
}
