// Received packages and command messages, as a programmer could send them,
// through the package reader, the message parser and the request handlers.
// The first input byte picks the road: bit 0 parse a message directly, bit 1
// the site has the USB bit (small first package), bit 2 serve the parsed
// message as a request, bit 3 read a second message behind the first on the
// same link, as the next exchange would.
#include "devlink/CPylonDev.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "devlink/CmdExchange.h"
#include "devlink/SITEINFO.h"
#include "support/MemBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A transport that hands out the input as TCP would: each package is as
// long as its own length field says.
class InputLink : public CPylonDev {
public:
    InputLink(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    int Connect(SITEINFO* site) override
    {
        m_pSite = site;
        m_bConnected = 1;
        return 1;
    }
    int Disconnect() override { return 1; }
    int IsNetLink() override { return 1; }
    int RawRead(uint8_t* buffer, uint32_t size, uint32_t* count) override
    {
        if (size < 6 || m_n < 6) return 0;
        uint32_t len = uint32_t(m_p[4] | (m_p[5] << 8));
        if (len < 6) len = 6;
        if (len > size || len > m_n) return 0;
        std::memcpy(buffer, m_p, len);
        m_p += len;
        m_n -= len;
        *count = len;
        return 1;
    }
    int RawWrite(const uint8_t*, uint32_t length, uint32_t* count) override
    {
        *count = length;
        return 1;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // 4 KiB of zeros; nothing recorded, the buffer lives for the whole run.
    static support::MemBuffer buffer(std::vector<uint8_t>(4096, 0));
    buffer.recordCalls = false;
    GProjInfo().SetDataBuffer(&buffer);
    const uint8_t mode = data[0];
    ++data;
    --size;

    SITEINFO site;
    site.strSN = "FUZZ";
    site.strAlias = "Fuzz";
    site.strType = "ZT4700";
    site.dwLinkFlags = (mode & 2) ? 1 : 2;
    InputLink link(data, size);
    link.Connect(&site);

    CMDMSG msg{};
    int r;
    if (mode & 1) {
        CSerial stream;
        if (size) stream.SerialInBuff(uint32_t(size), data);
        r = UnSerialCmdMsg(stream, &link, &msg);
    } else {
        r = link.ReceiveCmdMsg(&msg);
        if (r == 0 && (mode & 8)) {
            FreeCmdMsg(&msg);
            msg = CMDMSG{};
            r = link.ReceiveCmdMsg(&msg);
        }
    }
    if (r == 0 && (mode & 4)) {
        CMDMSG reply{};
        reply.dwCmd = msg.dwCmd;
        // Requests that would touch the file system or a remote client are
        // still parsed: no project is loaded and no client is attached.
        DispatchCmdMsg(&reply, &msg, &link);
        FreeCmdMsg(&reply);
    }
    FreeCmdMsg(&msg);
    GProjInfo().SetDataBuffer(nullptr);
    return 0;
}
