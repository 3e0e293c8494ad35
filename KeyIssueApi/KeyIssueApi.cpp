// The fourteen exports of the key-issue client library. The server's
// address comes from "KeyIssueApi.ini" beside the library ([KeyIssueServer]
// Address, Port; 127.0.0.1 and 9090 by default, "https://" for TLS), read
// at every call. Nothing is logged: keys, PINs and card data pass through
// only.
#include "KeyIssueCall.h"

#include "common/abi/KeyIssueApi.h"
#include "common/platform/CodePage.h"
#include "common/platform/IniFile.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

// C linkage keeps each name unmangled, so a caller can look it up with dlsym under the plain name;
// default visibility keeps it exported even when the library is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace keyissue;

namespace {

// Finds the library's own path by asking the dynamic loader which module holds this function, so
// the settings file follows the library and not the working directory of the host program.
ServerAddress ReadServer()
{
    ServerAddress server;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ReadServer), &info) || !info.dli_fname) return server;
    std::string ini(info.dli_fname);
    // For example "/opt/a/lib.so" gives "/opt/a/KeyIssueApi.ini", and a bare "lib.so" gives
    // "./KeyIssueApi.ini".
    const size_t slash = ini.find_last_of('/');
    ini = (slash == std::string::npos ? std::string(".") : ini.substr(0, slash)) + "/KeyIssueApi.ini";
    char address[512] = {};
    GetPrivateProfileString("KeyIssueServer", "Address", "127.0.0.1", address, sizeof address, ini.c_str());
    std::string host(address);
    if (host.rfind("https://", 0) == 0) {
        server.tls = true;
        host = host.substr(8);
    } else if (host.rfind("http://", 0) == 0) {
        host = host.substr(7);
    }
    while (!host.empty() && host.back() == '/') host.pop_back();
    // An address that is empty once the scheme and the slashes are gone keeps the default host.
    if (!host.empty()) server.host = host;
    server.port = int(GetPrivateProfileInt("KeyIssueServer", "Port", 9090, ini.c_str()));
    return server;
}

// One POST export: an empty reply member gives the export's own code.
int PostOne(const char* path, const Members& members, const char* reply, int emptyCode, char* out)
{
    // Checked before the request, so a call without an output buffer never reaches the server.
    if (!out) return kBadAnswer;
    std::vector<std::string> values;
    const int rc = CallKeyServer(ReadServer(), members, path, {reply}, values);
    if (rc != kOk) return rc;
    // An empty member is told apart from a missing one: ExtractMembers has already answered
    // kMemberMissing for the latter. values[0] exists because kOk means one value for each
    // requested name.
    if (values[0].empty()) return emptyCode;
    // The copy has no length argument to check against: the caller's buffer must hold kOutSize
    // bytes. ExtractMembers rejects longer texts, so size plus the terminating zero is at most
    // 40960.
    std::memcpy(out, values[0].c_str(), values[0].size() + 1);
    return kOk;
}

// Building a std::string from a null pointer is undefined, so a null argument is sent as an empty
// member instead.
std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

} // namespace

EXPORT int getDecryptFileData(const char* chipId, const char* cipherText, char* out)
{
    return PostOne("/getDecryptFileData", {{"chipId", Text(chipId)}, {"cipherText", Text(cipherText)}}, "plainText",
                   -16, out);
}

EXPORT int getDefaultScpAuth(const char* chipId, const char* hostRandom, const char* initOutData, char* out)
{
    return PostOne("/getDefaultScpAuth",
                   {{"chipId", Text(chipId)}, {"hostRandom", Text(hostRandom)}, {"initOutData", Text(initOutData)}},
                   "defaultScpAuthData", -7, out);
}

EXPORT int getDiversifyScpAuth(const char* chipId, const char* hostRandom, const char* initOutData, char* out)
{
    return PostOne("/getDiversifyScpAuth",
                   {{"chipId", Text(chipId)}, {"hostRandom", Text(hostRandom)}, {"initOutData", Text(initOutData)}},
                   "diversifyScpAuthData", -7, out);
}

// The members may be listed in any order, since BuildRequestBody sorts them; on the wire prefix
// comes before random.
EXPORT int getEncryptFileData(const char* chipId, const char* plainText, const char* random, const char* prefix,
                              char* out)
{
    return PostOne("/getEncryptFileData",
                   {{"chipId", Text(chipId)}, {"plainText", Text(plainText)}, {"random", Text(random)},
                    {"prefix", Text(prefix)}},
                   "cipherText", -15, out);
}

EXPORT int getMacData(const char* chipId, const char* plainText, const char* random, char* out)
{
    return PostOne("/getMacData", {{"chipId", Text(chipId)}, {"plainText", Text(plainText)}, {"random", Text(random)}},
                   "macData", -17, out);
}

// Does not go through PostOne, as it sends a GET without members and fills two outputs. Both
// buffers must hold kOutSize bytes, and neither is written unless the call succeeds.
EXPORT int getParentCardInfo(char* cardName, char* releaseId)
{
    if (!cardName || !releaseId) return kBadAnswer;
    std::vector<std::string> values;
    const int rc = CallKeyServerGet(ReadServer(), "/getParentCardInfo", {"cardName", "releaseId"}, values);
    if (rc != kOk) return rc;
    std::string local;
    // The length is checked again because the conversion can change it after ExtractMembers has
    // measured the UTF-8 text. A name that does not convert or fit becomes empty, and the call
    // still succeeds.
    if (!cp::Utf8ToLocal(values[0], local) || local.size() >= kOutSize) local.clear();
    std::memcpy(cardName, local.c_str(), local.size() + 1);
    std::memcpy(releaseId, values[1].c_str(), values[1].size() + 1);
    return kOk;
}

EXPORT int getRootExternalAuthKey(const char* chipId, char* out)
{
    return PostOne("/getRootExternalAuthKey", {{"chipId", Text(chipId)}}, "rootExternalAuthKeyData", -9, out);
}

EXPORT int getRootInternalAuthKey(const char* chipId, char* out)
{
    return PostOne("/getRootInternalAuthKey", {{"chipId", Text(chipId)}}, "rootInternalAuthKeyData", -10, out);
}

EXPORT int getRootTransferKey(const char* chipId, char* out)
{
    return PostOne("/getRootTransferKey", {{"chipId", Text(chipId)}}, "rootTransferKeyData", -11, out);
}

EXPORT int getSubExternalAuthKey(const char* chipId, char* out)
{
    return PostOne("/getSubExternalAuthKey", {{"chipId", Text(chipId)}}, "subExternalAuthKeyData", -12, out);
}

EXPORT int getSubInternalAuthKey(const char* chipId, char* out)
{
    return PostOne("/getSubInternalAuthKey", {{"chipId", Text(chipId)}}, "subInternalAuthKeyData", -13, out);
}

EXPORT int getSubTransferKey(const char* chipId, char* out)
{
    return PostOne("/getSubTransferKey", {{"chipId", Text(chipId)}}, "subTransferKeyData", -14, out);
}

EXPORT int getUpdateScpKey(const char* chipId, char* out)
{
    return PostOne("/getUpdateScpKey", {{"chipId", Text(chipId)}}, "updateScpKeyData", -8, out);
}

EXPORT int verifyPIN(const char* pin)
{
    std::vector<std::string> values;
    const int rc = CallKeyServer(ReadServer(), {{"PIN", Text(pin)}}, "/verifyPIN", {"verifyResult"}, values);
    if (rc != kOk) return rc;
    // The comparison is on the text, not on a number, so "00" or an empty result also counts as a
    // failed PIN and gives -6.
    return values[0] == "0" ? kOk : -6;
}
