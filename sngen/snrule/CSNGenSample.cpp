/*
 * Copies the chip's UID and serial texts into the value; either one alone is enough.
 */
#include "CSNGenSample.h"

#include "CSNRuleApp.h"
#include "CSNRuleInfo.h"

#include <cstring>

int CSNGenSample::GetSNValue(uintptr_t, uintptr_t, const char* info, uintptr_t, uint8_t* out, int size)
{
    CSNRuleInfo block(info);
    const CSNRuleInfo::Field uid = block.Find("ID:");
    // Sizes include the terminating zero: UID "1234" and serial "A1" need 5 + 3 = 8 bytes.
    const size_t u = uid.found ? uid.value.size() + 1 : 0;
    const size_t room = size_t(size);
    size_t written = 0;
    if (uid.found && room >= u) {
        std::memcpy(out, uid.value.c_str(), u);
        written = u;
    }
    // The search goes on after the UID's field, or starts at the first field if no UID was copied.
    const CSNRuleInfo::Field sn = block.Find("SN:", written ? uid.next : 0);
    const size_t s = sn.found ? sn.value.size() + 1 : 0;
    if (room < u + s) return Fail("Please enlarge SNValueSize=%d, LenNeed=%d", int(u + s), size);
    if (sn.found && room - u >= s) {
        std::memcpy(out + written, sn.value.c_str(), s);
        written += s;
    }
    if (written == 0) return Fail("UID or SN must be set at least one");
    return 0;
}

CSNRuleApp& RuleApp()
{
    static CSNGenSample generator;
    static CSNRuleApp app(generator);
    return app;
}
