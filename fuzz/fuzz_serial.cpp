// Feeds bytes to every reader of the byte stream. The first byte picks the
// character set; after it the stream reads its own operation codes from the
// front, so a mutated input exercises any order of reads, consumptions and
// appends. Only CQJException may leave a reader.
#include "common/CSerial.h"
#include "common/PathText.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
void CheckInvariants(const CSerial& s)
{
    if (uint64_t(s.GetReadOffset()) + s.GetLength() > s.GetCapacity()) std::abort();
    if (s.GetCapacity() % 4096 != 0) std::abort();
    if (s.GetLength() != 0 && !s.GetData()) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    CSerial s(data + 1, uint32_t(size - 1));
    s.SetCharSet(data[0] % 4);

    std::vector<uint8_t> scratch(512);
    for (int step = 0; step < 4096 && s.GetLength() != 0; ++step) {
        try {
            uint8_t op = 0;
            s >> op;
            switch (op % 12) {
            case 0: { uint8_t v; s >> v; break; }
            case 1: { uint16_t v; s >> v; break; }
            case 2: { uint32_t v; s >> v; break; }
            case 3: { uint64_t v; s >> v; break; }
            case 4: { CString t; s >> t; break; }
            case 5: { uint8_t n; s >> n; s.SerialOutBuff(n, scratch.data()); break; }
            case 6: { uint16_t n; s >> n; s.DeleteBuffer(n); break; }
            case 7: { CString t; s.SerialOutUtf8(t); break; }
            case 8: { CString t; s.SerialOutUnicode(t); break; }
            case 9: { // append what the stream itself holds next
                uint8_t n; s >> n;
                uint32_t take = n < s.GetLength() ? n : s.GetLength();
                if (s.GetLength() > 65536) take = 0; // keep runs short
                std::vector<uint8_t> copy(s.GetData(), s.GetData() + take);
                s.SerialInBuff(take, copy.data());
                break;
            }
            case 10: { // write back a text read in another character set
                CString t; s >> t;
                s.SetCharSet((s.GetCharSet() + 1) % 3);
                s << t << uint32_t(step);
                break;
            }
            case 11: {
                CString braced(std::string(reinterpret_cast<const char*>(s.GetData()), s.GetLength() > 64 ? 64 : s.GetLength()));
                CSerial items;
                if (ExtractBracedText(braced, items)) {
                    CString t;
                    while (items.GetLength()) {
                        uint32_t before = items.GetLength();
                        items >> t;
                        if (items.GetLength() == before) break; // an unterminated tail stays unread
                    }
                }
                s.DeleteBuffer(1);
                break;
            }
            }
        } catch (const CQJException&) {
        }
        CheckInvariants(s);
    }
    return 0;
}
