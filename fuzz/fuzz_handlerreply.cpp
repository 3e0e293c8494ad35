// Replies of an automatic handler as HandlerLink reads them on its serial
// line (a pseudo-terminal here): the input, cut at each '\n', gives the
// reply line to each request in turn; after it the handler also sends a
// proper error reply, so that a line HandlerLink does not take ends the
// exchange at once. Every export must end with one of its own results,
// never a crash, a hang or a read past the reply.
#include "Handler/CHandlerCtx.h"

#include "common/HexLine.h"
#include "common/ModbusCrc16.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// Plays the device end of the serial line: Serve holds the pty master on its own thread while ctx
// talks through the slave, found by the path written to ComPorts.ini. The constructor brings up
// the pty, folders, port file and thread before Init. The thread is detached and uses this object,
// so the object must outlive it.
struct Handler {
    support::TempDir dir{"fuzzhr"};
    int master = -1, slave = -1;
    std::string slavePath;
    std::mutex mx;
    std::vector<std::string> replies;
    size_t next = 0;
    std::thread thread;
    CHandlerCtx ctx;

    Handler()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) __builtin_trap();
        slavePath = name;
        std::filesystem::create_directories(dir.path / "Handler");
        std::filesystem::create_directories(dir.path / "Log");
        // COM4 here has to match CommUartPort 4 in the Init text.
        dir.File("data/ComPorts.ini", "[ComPorts]\nCOM4=" + slavePath + "\n");
        // Serving starts before Init, so a request sent during Init already gets an answer;
        // replies is still empty then, which leaves just the error frame.
        thread = std::thread([this] { Serve(); });
        thread.detach();
        ctx.SetLibraryFolder(dir.str() + "/Handler");
        const int r = ctx.Init("{\"Protocal\":\"HandlerLink\",\"Version\":2,\"ProtocalPara\":{\"CommUartPort\":4,"
                               "\"CommTimeout\":200,\"CommRetryCnt\":0,\"CommRetryTimeWait\":0,\"DumpPackEn\":1,"
                               "\"ProtocalNegotiationEn\":1},\"SiteMap\":[{\"SiteAlias\":\"S1\",\"AutoModule\":\"A\"},"
                               "{\"SiteAlias\":\"S2\",\"AutoModule\":\"B\"}]}");
        if (r != 0) __builtin_trap();
    }

    void Serve()
    {
        std::string line;
        char buf[256];
        for (;;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                // line outlives a single read, so a request split over two reads is still joined;
                // the CR is dropped here and put back for HexDecodeLine.
                if (buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                std::vector<uint8_t> frame;
                const bool ok = HexDecodeLine(reinterpret_cast<const uint8_t*>((line + "\r").data()), line.size() + 1,
                                              frame);
                line.clear();
                // The second byte is the function code, echoed below with its top bit set to mark
                // an error: 0x03 gives 0x83. An undecodable or one-byte request counts as 0 and
                // gives 0x80.
                const uint8_t fn = ok && frame.size() >= 2 ? frame[1] : 0;
                std::string out;
                {
                    std::lock_guard<std::mutex> l(mx);
                    // The lines repeat when requests outnumber them: two lines serve four requests
                    // as 0, 1, 0, 1.
                    if (!replies.empty()) out = replies[next++ % replies.size()];
                }
                std::vector<uint8_t> error{0x01, uint8_t(fn | 0x80), 0x03};
                const uint16_t crc = ModbusCrc16(error.data(), error.size());
                error.push_back(uint8_t(crc >> 8));
                error.push_back(uint8_t(crc & 0xFF));
                out += "\r" + HexEncodeLine(error.data(), error.size());
                size_t done = 0;
                // A write may take just part of the text, so the remainder is sent in further
                // rounds.
                while (done < out.size()) {
                    const ssize_t w = ::write(master, out.data() + done, out.size() - done);
                    if (w <= 0) break;
                    done += size_t(w);
                }
            }
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Handler* h = new Handler;
    if (size > 4096) return 0;
    {
        // Serve reads this list from its own thread, so the change to the new input happens under
        // mx.
        std::lock_guard<std::mutex> l(h->mx);
        h->replies.clear();
        h->next = 0;
        std::string cur;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                h->replies.push_back(cur);
                cur.clear();
            } else {
                cur += char(data[i]);
            }
        }
        // Text after the last newline counts too, even when empty, so the list holds at least one
        // line: two lines with a newline between give two, an empty input gives one empty line.
        h->replies.push_back(cur);
    }
    char task[2048];
    const int t = h->ctx.GetTask(task, sizeof task);
    if (t != 0 && t != -1 && t != -2) __builtin_trap();
    h->ctx.StartTask();
    int status = 0;
    const int r = h->ctx.QueryICReady("S1", &status);
    if (r < -1 || r > 1) __builtin_trap();
    h->ctx.QueryICReady("S2", &status);
    h->ctx.SetSiteResult("{\"SiteAlias\":\"S1\",\"ICResult\":[{\"SKT\":1,\"Result\":\"PASS\"}]}");
    return 0;
}
