// A project naming the provisioning solution "VOZODI" is loaded: the kit
// stand-in starts, two simulated sites run Program and ask for to-be-signed
// data, device certificates, their serial numbers and the CA chain during
// it, and the job's end writes one programming record per socket.
#include "common/platform/AppDir.h"
#include "project/ProjFileFormat.h"
#include "projmaker/DemoProjects.h"
#include "secfakes/FakeKitControl.h"
#include "security/CSecuritySolution.h"
#include "security/SecurityPorts.h"
#include "support/ProjTestSupport.h"
#include "support/SiteJobTestUtil.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <dlfcn.h>

#include <filesystem>
#include <set>

namespace {

std::vector<uint8_t> Le(std::initializer_list<std::pair<uint32_t, int>> fields)
{
    std::vector<uint8_t> b;
    for (auto [v, n] : fields)
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

std::vector<uint8_t> Req164(uint32_t code, const std::vector<uint8_t>& data, uint32_t replySize)
{
    return Cat({Le({{code, 4}, {uint32_t(data.size()), 4}}), data, Le({{replySize, 4}})});
}

} // namespace

TEST(SecurityEndToEnd, ProvisioningOnTwoSitesAndOneRecordPerSocket)
{
    const char* binEnv = std::getenv("MP_BIN_DIR");
    const std::string bin = binEnv ? binEnv : "../bin";
    support::TempDir tmp("mp_sec_e2e");
    const std::string app = tmp.str();
    SetAppDir(app);
    support::WriteFile(app + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + app + "/buf\n");
    ProvideBufferLibrary(app, app + "/buf");
    std::filesystem::create_directory_symlink(bin + "/SecuritySolution", app + "/SecuritySolution");
    // The test holds the kit loaded to read its programming records.
    void* kit = dlopen((bin + "/SecuritySolution/xpb_client_api.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kit, nullptr) << dlerror();
    reinterpret_cast<XpbFakeResetFn>(dlsym(kit, "XpbFake_Reset"))();

    LogCapture logs;
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const std::string ext = "{\"SecuritySolution\":\"VOZODI\"}";
    std::vector<uint8_t> extBytes(ext.begin(), ext.end());
    extBytes.push_back(0);
    spec.skipTags.push_back(PROJ_TAG_DRVEXTTEXT);
    spec.extraTags.push_back({PROJ_TAG_DRVEXTTEXT, extBytes});
    CString error;
    const CString path((app + "/secure.pyj").c_str());
    ASSERT_EQ(MakeProject(path, spec, CString((bin + "/../Pylon").c_str()), error), 0) << error.GetString();
    ASSERT_EQ(GProjInfo().LoadProjectFile(path), 0);
    CSecuritySolution* solution = ProjectSecuritySolution(GProjInfo());
    ASSERT_NE(solution, nullptr);
    ASSERT_TRUE(solution->Ready());
    ASSERT_TRUE(solution->Xpb().Ready());
    EXPECT_TRUE(logs.Has("Run Init, Rtn = 1"));

    progsim::SimConfig cfg;
    cfg.sites = 2;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.chipSize = 0x10000;
    cfg.chunkSize = 0x8000;
    cfg.udpPort = -1;
    progsim::Simulator sim;
    std::string simError;
    ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;

    const std::vector<uint8_t> key = {0x04, 0x11, 0x22, 0x33};
    const std::vector<uint8_t> tbsReq = Cat({Le({{2, 1}}), Le({{0x01, 1}, {4, 4}}), key, Le({{1, 2}, {0xC1, 1}}),
                                             Le({{0x02, 1}, {4, 4}}), key, Le({{1, 2}, {0xC2, 1}})});
    const std::vector<uint8_t> csrReq = Cat({Le({{2, 1}}), Le({{0x05, 1}, {1, 4}, {3, 4}}), {9, 9, 9}, Le({{1, 2}, {0xC1, 1}}),
                                             Le({{0x06, 1}, {1, 4}, {2, 4}}), {8, 8}, Le({{1, 2}, {0xC2, 1}})});
    const std::vector<uint8_t> snReq = Cat({Le({{2, 1}, {0x05, 1}, {0, 2}, {0x06, 1}, {0, 2}})});
    std::set<std::vector<uint8_t>> serials;
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        progsim::SimSite& site = sim.Site(s);
        site.SetSecurityRequests({Req164(0x10000010, tbsReq, 512), Req164(0x10000011, csrReq, 1024),
                                  Req164(0x10000012, snReq, 64), Req164(0x10000013, {}, 128)});
        if (s == 1) site.FailSocket(1);
        JobSite job;
        ASSERT_EQ(job.Open(site), 0);
        site.SetActiveMask(0x3);
        job.Run(66);
        std::vector<std::pair<progsim::Message, progsim::Message>> secure;
        for (auto& r : site.Replies())
            if (r.first.cmd == 164) secure.push_back(r);
        ASSERT_EQ(secure.size(), 4u);
        for (auto& r : secure) EXPECT_EQ(r.second.status, 0);

        // getTBSData: two items of the kit's 32 bytes each.
        const auto& tbs = secure[0].second.data;
        ASSERT_EQ(tbs.size(), 512u);
        std::vector<uint8_t> expected = Le({{1 + 2 * 39, 4}, {2, 1}});
        for (uint8_t tag : {1, 2}) {
            std::vector<uint8_t> in = key;
            const std::string uid = tag == 1 ? "C1" : "C2";
            in.insert(in.end(), uid.begin(), uid.end());
            std::vector<uint8_t> digest(32);
            SHA256(in.data(), in.size(), digest.data());
            expected = Cat({expected, Le({{tag, 1}, {0, 2}, {32, 4}}), digest});
        }
        EXPECT_EQ(std::vector<uint8_t>(tbs.begin(), tbs.begin() + long(expected.size())), expected);
        EXPECT_TRUE(std::all_of(tbs.begin() + long(expected.size()), tbs.end(), [](uint8_t b) { return b == 0; }));

        // getDeviceCertViaCSR: two certificates of 120 bytes with their checksums.
        const auto& certs = secure[1].second.data;
        ASSERT_EQ(U32(certs, 0), 1 + 2 * (73 + 120u));
        std::vector<std::vector<uint8_t>> issued;
        for (int i = 0; i < 2; ++i) {
            const size_t at = 5 + size_t(i) * (73 + 120);
            EXPECT_EQ(certs[at], 5 + i);
            EXPECT_EQ(certs[at + 4], 64);
            const std::vector<uint8_t> cert(certs.begin() + long(at + 73), certs.begin() + long(at + 193));
            issued.emplace_back(cert.begin() + 72, cert.begin() + 82);
            EXPECT_TRUE(serials.insert(issued.back()).second) << "serial issued twice";
        }
        // getDeviceCertSN: those serial numbers, in item order.
        const auto& sn = secure[2].second.data;
        expected = Cat({Le({{35, 4}, {2, 1}, {5, 1}, {0, 2}, {10, 4}}), issued[0], Le({{6, 1}, {0, 2}, {10, 4}}), issued[1]});
        EXPECT_EQ(std::vector<uint8_t>(sn.begin(), sn.begin() + long(expected.size())), expected);
        // getCACertChain: items 1, 0, 2 of the kit's chain.
        const auto& chain = secure[3].second.data;
        std::vector<uint8_t> item0 = {0x30, 0x82, 0x01, 0xA0};
        item0.resize(24, 0x11);
        expected = Cat({Le({{36, 4}, {4, 2}}), {0x30, 0x82, 0xAB, 0xCD}, Le({{24, 2}}), item0, Le({{2, 2}}), {0x0A, 0xBC}});
        EXPECT_EQ(std::vector<uint8_t>(chain.begin(), chain.begin() + long(expected.size())), expected);
    }
    // One programming record per socket: socket 1 of the second site failed.
    char records[1024] = {};
    reinterpret_cast<XpbFakeRecordsFn>(dlsym(kit, "XpbFake_Records"))(records, sizeof records);
    const std::string sn0 = sim.Site(0).SerialNumber(), sn1 = sim.Site(1).SerialNumber();
    EXPECT_EQ(std::string(records),
              sn0 + " SKT0 0\n" + sn0 + " SKT1 0\n" + sn1 + " SKT0 0\n" + sn1 + " SKT1 1\n");
    sim.Stop();
    GProjInfo().Reset();
    dlclose(kit);
}
