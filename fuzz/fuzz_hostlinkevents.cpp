// The program's callbacks as HostLink's event handler receives them: byte 0
// picks the callback (and whether the MES program has a message handler),
// for DoCustom byte 1 picks the site and the custom tag and byte 2 whether
// the length field tells the truth; the rest is the payload. A payload of
// any shape must end in a response code, never in a crash, a read past the
// payload or an escaping exception.
#include "HostLink/CDlgConnectorCtl.h"
#include "HostLink/CMesInfc.h"
#include "HostLink/tests/FakeControl.h"

#include "support/TempDir.h"

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>

namespace {
void OnMessage(void*, const char*, const char* text)
{
    volatile size_t n = std::strlen(text);
    (void)n;
}

struct Host {
    support::TempDir dir{"fuzzhl"};
    hltest::FakeControl ctl;
    CDlgConnectorCtl dlg;
    CMesInfc mes;
    Host()
    {
        dir.File("mes/HostLink.ini", "[Config]\nStopWhenFailCnt=2\n");
        dir.File("data/ErrCodeMsg.ini", "[ErrMsgMap]\n0x0001=Verify Failed\n");
        ctl.Reply("SiteScanAndConnect", 2,
                  hltest::Cat({hltest::S("DEV0001"), hltest::S("ZT4100"), hltest::S("Site01"), hltest::S("DEV0002"),
                               hltest::S("ZT4100"), hltest::S("Site02")}));
        dlg.Host(&ctl);
        mes.Log().SetDebugOutput(false);
        mes.PrepareStart(&dlg, dir.str());
        mes.MesStartService();
    }
    ~Host() { dlg.Host(nullptr); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    if (size < 3 || size > (1u << 16)) return 0;
    static const char* names[] = {"Output",        "SetCreateProjResult", "UIDFetched", "SetChecksumExt_Json",
                                  "SetLoadResult", "SetJobResult",        "setjobresultext_json", "SetInitResult",
                                  "DoCustom",      "DoCustom",            "DoCustom",   "DoCustom"};
    const std::string name = names[(data[0] & 0x3F) % 12];
    host.mes.SetMsgHandler(data[0] & 0x80 ? &OnMessage : nullptr, nullptr);
    std::vector<uint8_t> payload;
    if (name == "DoCustom") {
        static const uint32_t tags[] = {0x20000302, 0x20000400, 0x20000401, 0x20000402,
                                        0x20000403, 0x20000501, 0x20000004, 0};
        const uint32_t tag = tags[data[1] & 7];
        const std::string devSN = data[1] & 0x80 ? "NOSUCH" : (data[1] & 0x40 ? "DEV0002" : "DEV0001");
        const std::vector<uint8_t> rest(data + 3, data + size);
        const uint32_t length = uint32_t(rest.size()) + (data[2] & 1 ? uint32_t(data[2]) : 0);
        payload = hltest::Cat({hltest::S(devSN), hltest::U32(tag), hltest::U32(length), rest});
    } else {
        payload.assign(data + 1, data + size);
    }
    host.ctl.Fire(name, payload);
    char buf[4096];
    host.mes.MesGetStatus(buf, sizeof buf);
    return 0;
}
