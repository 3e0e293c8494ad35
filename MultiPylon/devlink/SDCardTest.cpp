/*
 * Checks a test's start values, sends them to the site's programmer as one custom command and
 * words the answer as a verdict.
 */
#include "SDCardTest.h"
#include "common/ReturnCodes.h"
#include "CmdExchange.h"
#include "SITEINFO.h"
#include "common/platform/LeBytes.h"

CString CheckSDTestStart(uint32_t loops, size_t panels)
{
    // Only the upper limit is tested, so a count of 0 passes.
    if (loops > kSDTestMaxLoops) return "Loop Count Not More Than 3";
    if (panels == 0) return "Please connect the sites first";
    return CString();
}

int RunSDCardTest(SITEINFO* site, uint32_t loops, uint32_t sizeMB)
{
    // Holding the reference keeps the link alive until the command has ended.
    const LinkRef link = site ? site->Link() : nullptr;
    if (!link) return rcode::maint::kNoSite;
    uint8_t param[8];
    // Bytes 0 to 3 carry the loops, bytes 4 to 7 the size.
    Put32(param, loops);
    Put32(param + 4, sizeMB);
    return CustomDoCmd(link.get(), TAG_SD_TEST, param, sizeof param);
}

const char* SDTestVerdict(int result)
{
    return result == 0 ? "PASS" : "FAIL";
}
