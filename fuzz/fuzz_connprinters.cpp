// Callback payloads as the program may send them to the connector: byte 0
// picks the callback (one of the six with a printer, or a name without
// one), the rest is the payload. The link prints (to a discarded trace)
// and fires the event; a payload of any shape must end in a printed
// callback or a failed call, never in a crash or an escaping exception.
#include "ConnectorCtl/CCtlTrace.h"
#include "ConnectorCtl/CServerLink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
class Sink : public CUICtrlBase {
public:
    void FireClientDoCmd(const char*, connector::QjVariant* in, long* code, connector::QjVariant* out) override
    {
        *code = long(in->bytes.size());
        if (!in->bytes.empty()) *out = connector::QjVariant::Bytes(in->bytes.data(), 1);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CCtlTrace trace;
    static bool opened = trace.OpenFile("/dev/null");
    static CServerLink link(trace);
    static Sink sink;
    (void)opened;
    if (size < 1 || size > (1u << 16)) return 0;
    static const char* names[] = {"Output", "SetProgress", "SetStatus", "SetJobResult",
                                  "DoCustom", "SetInitResult", "StatusChange"};
    const std::string name = names[data[0] % 7];
    link.SetPrint(data[0] & 0x80 ? 0 : 2);
    link.SetEventSink(data[0] & 0x40 ? nullptr : &sink);
    RemotePylon::CmdResult payload{0, int(size - 1), std::vector<uint8_t>(data + 1, data + size)};
    link.DispatchClientDoCmd(name, payload);
    // A record whose size says more than it holds.
    payload.dataSize += 9;
    link.DispatchClientDoCmd(name, payload);
    return 0;
}
