// Serial-number configuration files through the parser and the payload
// builder: a file that parses gives a payload exactly as long as its
// formula, or is refused whole.
#include "PylonCtrlTCP/CSNConfig.h"

#include <cstdlib>

namespace {
class NullLogger : public CPylonLogger {
protected:
    void Emit(int, const char*) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    NullLogger log;
    CSNConfig cfg(log);
    if (cfg.ParseText(reinterpret_cast<const char*>(data), size) != 0) {
        if (!cfg.Chips().empty()) std::abort();
        return 0;
    }
    if (cfg.AdapterCount() > cfg.Chips().size()) std::abort();
    const std::vector<uint8_t> payload = cfg.BuildPayload();
    if (payload.size() != cfg.PayloadLength()) std::abort();
    return 0;
}
