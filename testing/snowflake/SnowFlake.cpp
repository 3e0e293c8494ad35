// SnowFlake: the unique-ID library of the program folder. Plain C++
// functions, so that their names are the decorated ones the program binds
// (_Z11SetSenderIDj, _Z11SetObjectIDj, _Z5GetIDv).
//
// An identifier is milliseconds since 2020 (41 bits), the sender (5 bits),
// the object (5 bits) and a sequence (12 bits). Within a millisecond the
// sequence counts up; when it is used up, or the clock goes back, the
// identifier borrows from the next millisecond, so that no value repeats in
// a run. One lock-free word: any number of threads may ask at once.
#include <atomic>
#include <chrono>
#include <cstdint>

#define SNOWFLAKE_EXPORT __attribute__((visibility("default")))

namespace {
constexpr uint64_t kEpochMs = 1577836800000ull;   // 2020-01-01
std::atomic<uint64_t> g_last{0};
std::atomic<unsigned int> g_sender{0};
std::atomic<unsigned int> g_object{0};

uint64_t NowMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) - kEpochMs;
}
} // namespace

SNOWFLAKE_EXPORT void SetSenderID(unsigned int id) { g_sender = id & 31u; }

SNOWFLAKE_EXPORT void SetObjectID(unsigned int id) { g_object = id & 31u; }

SNOWFLAKE_EXPORT uint64_t GetID()
{
    const uint64_t node = uint64_t(g_sender.load()) << 17 | uint64_t(g_object.load()) << 12;
    uint64_t last = g_last.load();
    for (;;) {
        // Time and sequence in one counter: (ms << 12) | sequence.
        uint64_t next = NowMs() << 12;
        if (next <= last) next = last + 1;
        if (g_last.compare_exchange_weak(last, next)) {
            const uint64_t ms = next >> 12, seq = next & 0xFFF;
            return ms << 22 | node | seq;
        }
    }
}
