// NAND page encoding for the programmer (security sub-command 0x10000000).
#include "CPylonDev.h"
#include "CmdMsg.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/platform/DynLib.h"

#include <cstdlib>

namespace {
constexpr uint32_t kNandPageIn = 2048;
constexpr uint32_t kNandPageOut = 2112;
using AmlPageBchEncodeFn = int (*)(int mode, uint32_t outLength, uint8_t* out, const uint8_t* in, int a, int b);
} // namespace

// Loads the encoder library for this one call, encodes into a fresh buffer and hands that buffer
// over in the reply. On any failure the reply stays untouched and the caller gets a nonzero code,
// the encoder's own if it ran.
int CPylonDev::HandleNandBchEncode(uint32_t inLength, const uint8_t* in, uint32_t outLength, CMDMSG* reply)
{
    // The encoder reads a whole page and writes a whole page with its
    // error-correction bytes: both sizes must be right.
    if (inLength != kNandPageIn || outLength != kNandPageOut || !in) {
        PrintLog(LOG_ERROR, "NAND BCH Encode Refused: Input %u Bytes, Output %u Bytes (Need %u And %u)", inLength,
                 outLength, kNandPageIn, kNandPageOut);
        return rcode::security::kNandSize;
    }
    const CString path = GetAppPath() + "/thirdparty/nand_encode.so";
    HMODULE module = LoadLibrary(path.GetString());
    auto encode = module ? GetProc<AmlPageBchEncodeFn>(module, "aml_page_bch_encode") : nullptr;
    if (!encode) {
        PrintLog(LOG_ERROR, "NAND BCH Encode Failed: %s", GetLastLoadError().c_str());
        if (module) FreeLibrary(module);
        return rcode::security::kNandNoEncoder;
    }
    int result = 0;
    auto* out = static_cast<uint8_t*>(std::calloc(outLength, 1));
    if (!out) {
        result = rcode::security::kNandNoMemory;
    } else {
        result = encode(2, outLength, out, in, 0, 0);
        if (result == 0) {
            // From here the reply holds the buffer, so it is not freed in this function. It came
            // from calloc and has to be released with free.
            reply->pData = out;
            reply->dwDataLen = outLength;
            reply->bDataLent = 0;
        } else {
            std::free(out);
        }
    }
    // Unloaded only after the encoder has returned, since the function pointer leads into this
    // module.
    FreeLibrary(module);
    return result;
}
