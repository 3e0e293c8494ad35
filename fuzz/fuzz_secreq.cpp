// Request 164 as a programmer sends it, served by a solution whose
// provisioning kit and chip-key part (the build's stand-ins) are started. The first input byte
// picks the sub-command; the rest is the parameter after it (data length,
// data, reply size), so the frame and the handlers' requests both vary.
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/CmdMsg.h"
#include "devlink/LinkPorts.h"
#include "devlink/SITEINFO.h"
#include "security/CSecuritySolution.h"
#include "security/SecureSubCmd.h"
#include "support/PinLibrary.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CSecuritySolution& Solution()
{
    static CSecuritySolution* solution = [] {
        char exe[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string("./x");
        dir = dir.substr(0, dir.find_last_of('/'));
        SetAppDir(dir + "/../bin");
        // Loaded and freed by the requests themselves.
        for (const char* lib : {"/../bin/thirdparty/RSASign.so", "/../bin/thirdparty/nand_encode.so"})
            support::PinLibrary(dir + lib);
        auto* s = new CSecuritySolution(GDevMng());
        s->Init("VOZODI");
        // The chip-key part too, so that its key requests are served.
        s->ChipKey().SetBatchNoAsker([](CString& no) {
            no = "FUZZ-LOT";
            return true;
        });
        s->Init("QUARVEN_MET");
        return s;
    }();
    return *solution;
}

const uint32_t kCodes[] = {SUBCMD_GET_TBS_DATA, SUBCMD_GET_DEVICE_CERT_VIA_CSR, SUBCMD_GET_DEVICE_CERT_SN,
                           SUBCMD_GET_CA_CERT_CHAIN, SUBCMD_NAND_BCH_ENCODE, SUBCMD_GET_QUARV_KEY};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    CSecuritySolution& solution = Solution();
    SITEINFO site;
    site.strSN = "FUZZ";
    LinkPorts ports;
    ports.secure = &solution;
    CDevNet link;
    link.m_pSite = &site;
    link.SetPorts(&ports);
    const uint32_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    CMDMSG request{};
    request.dwCmd = 164;
    request.dwParamLen = uint32_t(size - 1 + 4);
    request.pParam = static_cast<uint8_t*>(std::malloc(request.dwParamLen));
    std::memcpy(request.pParam, &code, 4);
    if (size > 1) std::memcpy(request.pParam + 4, data + 1, size - 1);
    CMDMSG reply{};
    const int rc = OnSecureSubCmd(&link, &request, &reply);
    // A failure never leaves data behind; an answer is the reply size.
    if (rc != 0 && (reply.dwDataLen != 0 || reply.byStatus == 0)) std::abort();
    FreeCmdMsg(&request);
    FreeCmdMsg(&reply);
    link.m_pSite = nullptr;
    return 0;
}
