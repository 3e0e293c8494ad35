// Shared pieces of the security tests: the provisioning kit stand-in held
// loaded by the test (so it can be scripted while the program binds it),
// request 164 payloads, and a bare link whose site and solution port the
// test sets.
#pragma once

#include "security/CSecuritySolution.h"
#include "security/SecureSubCmd.h"

#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/LinkPorts.h"
#include "devlink/SITEINFO.h"
#include "secfakes/FakeKitControl.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sectest {

inline std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// Little-endian byte builder.
class Bytes {
public:
    Bytes& u8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
    Bytes& u16(uint32_t v) { for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i))); return *this; }
    Bytes& u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); return *this; }
    Bytes& raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    std::vector<uint8_t> b;
};

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }

// Request 164's parameter: sub-command, data length, data, reply size.
inline std::vector<uint8_t> Req164(uint32_t code, const std::vector<uint8_t>& data, uint32_t replySize)
{
    return Bytes().u32(code).u32(uint32_t(data.size())).raw(data).u32(replySize).b;
}

// getTBSData request items: (tag, public key, unique ID).
struct TbsItem {
    uint8_t tag;
    std::vector<uint8_t> key, uid;
};
inline std::vector<uint8_t> TbsRequest(const std::vector<TbsItem>& items)
{
    Bytes b;
    b.u8(uint32_t(items.size()));
    for (const auto& i : items) b.u8(i.tag).u32(uint32_t(i.key.size())).raw(i.key).u16(uint32_t(i.uid.size())).raw(i.uid);
    return b.b;
}

// getDeviceCertViaCSR request items: (tag, format, CSR, unique ID).
struct CsrItem {
    uint8_t tag;
    uint32_t format;
    std::vector<uint8_t> csr, uid;
};
inline std::vector<uint8_t> CsrRequest(const std::vector<CsrItem>& items)
{
    Bytes b;
    b.u8(uint32_t(items.size()));
    for (const auto& i : items)
        b.u8(i.tag).u32(i.format).u32(uint32_t(i.csr.size())).raw(i.csr).u16(uint32_t(i.uid.size())).raw(i.uid);
    return b.b;
}

// getDeviceCertSN request: n items with tags 0x40 + i and two bytes each.
inline std::vector<uint8_t> CertSnRequest(int n)
{
    Bytes b;
    b.u8(uint32_t(n));
    for (int i = 0; i < n; ++i) b.u8(uint32_t(0x40 + i)).u16(2).u8(0xAA).u8(0xBB);
    return b.b;
}

struct Served {
    int rc = 0;
    uint8_t status = 0;
    std::vector<uint8_t> data;
};

// Serves one request 164 on the link.
inline Served Serve(CPylonDev& link, const std::vector<uint8_t>& param)
{
    CMDMSG request{};
    request.dwCmd = 164;
    request.dwParamLen = uint32_t(param.size());
    request.pParam = static_cast<uint8_t*>(std::malloc(param.size() ? param.size() : 1));
    if (!param.empty()) std::memcpy(request.pParam, param.data(), param.size());
    CMDMSG reply{};
    Served out;
    out.rc = OnSecureSubCmd(&link, &request, &reply);
    out.status = reply.byStatus;
    if (reply.dwDataLen) out.data.assign(reply.pData, reply.pData + reply.dwDataLen);
    FreeCmdMsg(&request);
    FreeCmdMsg(&reply);
    return out;
}

// The program folder of the build, the kit held loaded and reset, a
// solution logging through the device manager, and a bare link of site
// "SEC-SITE-1" whose secure port is that solution.
class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppDir(BinDir());
        kit = dlopen((BinDir() + "/SecuritySolution/xpb_client_api.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(kit, nullptr) << dlerror();
        Kit<XpbFakeResetFn>("XpbFake_Reset")();
        site.strSN = "SEC-SITE-1";
        link.m_pSite = &site;
        ports.secure = &solution;
        link.SetPorts(&ports);
    }
    void TearDown() override
    {
        link.m_pSite = nullptr;
        solution.Unload();
        if (kit) dlclose(kit);
    }
    template <class Fn> Fn Kit(const char* name) { return reinterpret_cast<Fn>(dlsym(kit, name)); }
    std::string Records()
    {
        char text[8192] = {};
        Kit<XpbFakeRecordsFn>("XpbFake_Records")(text, sizeof text);
        return text;
    }
    // Starts "VOZODI" with the kit's current script.
    void StartKit() { ASSERT_EQ(solution.Init("VOZODI"), 1); }

    support::LogCapture logs;
    support::MsgBoxRecorder boxes;
    void* kit = nullptr;
    CSecuritySolution solution{GDevMng()};
    SITEINFO site;
    LinkPorts ports;
    CDevNet link;
};

} // namespace sectest
