// Device messages of the network programmer, as a programmer could send
// them, through the command tool's exchange: every message of the input is
// read and acted on until one ends the exchange or the input runs out. The
// result must be the SetResult value or -1, and nothing is read beyond the
// input.
#include "PylonCtrlTCP/CNetProgCmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class InputDev : public IDevCtrl {
public:
    InputDev(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    int Read(void* buffer, uint32_t count, uint32_t* done) override
    {
        const size_t n = std::min<size_t>(count, m_n - m_at);
        std::memcpy(buffer, m_p + m_at, n);
        m_at += n;
        *done = uint32_t(n);
        return n == count ? 1 : 0;
    }
    int Write(const void*, uint32_t count, uint32_t* done) override
    {
        *done = count;
        return 1;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
};

class NullLogger : public CPylonLogger {
protected:
    void Emit(int, const char* text) override
    {
        if (std::strlen(text) > size_t(kMaxText)) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    InputDev dev(data, size);
    NullLogger console, results;
    CNetProgCmd cmd(dev, console, results);
    cmd.GetProgrammerInfo();
    return 0;
}
