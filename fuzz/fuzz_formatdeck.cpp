// The parsers of the FormatDeck stand-in on any bytes: byte 0 picks Intel
// HEX, S-Record, binary or identification; byte 1 the word addressing and
// byte swap; bytes 2-3 the file window's start. Writes land in a small
// buffer, so records beyond it take the short-write path.
#include "formatdeck/FdParsers.h"
#include "formatdeck/FdTarget.h"
#include "support/MemBuffer.h"

#include <cstring>

namespace {
struct Ranges : IFileALVInfo {
    int Reset() override { return 1; }
    int Flush() override { return 1; }
    int Attach(IDataBuffer*, uint32_t, uint64_t, uint32_t) override { return 1; }
    int AddRange(const ALVRange*) override { return 1; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    support::MemBuffer buf(0x20000, 0xFF);
    Ranges ranges;
    ParseRequest req;
    std::memset(&req, 0, sizeof req);
    req.target = &buf;
    req.wordAddress = data[1] & 1;
    req.byteSwap = (data[1] >> 1) & 1;
    req.fileAddress = uint64_t(data[2]) << 8 | data[3];
    req.bufferAddress = data[1] >> 4;
    req.loadLength = (data[1] & 4) ? 0x30000 : 0x100;
    FdTarget target(req, &ranges);
    const uint8_t* body = data + 4;
    const size_t n = size - 4;
    int line = 0;
    switch (data[0] % 4) {
    case 0: fd::ParseIntelHex(body, n, target, &line); break;
    case 1: fd::ParseSRecord(body, n, target, &line); break;
    case 2: fd::ParseBinary(body, n, req.fileAddress, target); break;
    default: fd::IdentifyFormat(body, n); break;
    }
    return 0;
}
