// Remote requests as a client may send them: a command name and a payload
// in one of the three character sets, straight into the server's
// dispatcher. Byte 0 picks the name: below the table's size that entry,
// otherwise the name is read up to the next zero byte. Byte 1 (mod 3) is
// the character set; the rest is the payload. No site is connected and no
// client registered, so every command runs its request parsing and its
// not-found path; none may crash or throw. SiteScanAndConnect runs in demo
// mode too. InitSiteEnv reads no request and
// only starts its worker, so it is left out.
#include "RmtServer/CIceServerApp.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CDevMng devices;
    static CIceServerApp app(devices, GProjInfo());
    if (size < 2 || size > (1u << 16)) return 0;
    size_t at = 1;
    std::string name;
    if (data[0] < app.CmdTable().size()) {
        name = app.CmdTable()[data[0]].name;
    } else {
        while (at < size && data[at]) name += char(data[at++]);
        if (at < size) ++at;
    }
    if (at >= size || name == "InitSiteEnv") return 0;
    app.m_nCharCode = data[at++] % 3;
    CmdData request{0, int(size - at), std::vector<uint8_t>(data + at, data + size)};
    app.DispatchCmd(name, request);
    // The aliases of a demo-mode scan take their own path through the request.
    if (name == "SiteScanAndConnect") {
        app.m_nDemo = 1;
        app.DispatchCmd(name, request);
        app.m_nDemo = 0;
    }
    // A request whose size says more than it holds.
    request.dataSize += 7;
    app.DispatchCmd(name, request);
    return 0;
}
