// What the serial-number plug-ins read from outside: the web services'
// answers (the first byte picks the reader) and the chip information
// blocks of the rule plug-ins, with the hexadecimal UID reading.
#include "plugkit/WebAnswers.h"
#include "snrule/CSNRuleInfo.h"
#include "snrule/HexText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        std::string token;
        BurnData burn;
        (void)ParseTokenAnswer(text, token);
        if (ParseBurnDataAnswer(text, burn)) (void)CompletionBody(text, burn);
        break;
    }
    case 1:
        (void)IsJsonText(text);
        (void)IsKeyAnswer(text);
        (void)UrlEncode(text);
        break;
    default: {
        // The block as a caller hands it over: its bytes, then the empty field.
        std::string block = text;
        block.append(2, '\0');
        CSNRuleInfo info(block.data());
        std::vector<uint8_t> bytes;
        for (const char* marker : {"ID:", "SN:"}) {
            const CSNRuleInfo::Field f = info.Find(marker);
            if (f.found) (void)HexNumberToBytes(f.value, bytes);
        }
        break;
    }
    }
    return 0;
}
