// Projects naming a security solution are loaded and simulated sites run
// Program, asking for security material during it: with "VOZODI" the kit
// stand-in hands out to-be-signed data, device certificates, their serial
// numbers and the CA chain, and the job's end writes one programming record
// per socket; with "QUARVEN_MET" each socket gets its chip key and its burn
// result is reported once; with "Mirvak" the key-release requests are
// answered from the stub key server, and the signing request from the
// signing stand-in.
#include "common/platform/AppDir.h"
#include "project/ProjFileFormat.h"
#include "projmaker/DemoProjects.h"
#include "secfakes/FakeKitControl.h"
#include "security/CSecuritySolution.h"
#include "security/SecurityPorts.h"
#include "progsim/SimSecurity.h"
#include "stubs/KeyServerStub.h"
#include "support/ProgramFolderCopy.h"
#include "support/ProjTestSupport.h"
#include "support/SiteJobTestUtil.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <dlfcn.h>

#include <filesystem>
#include <set>

namespace {

// Packs value and width pairs into little-endian bytes, so {0x0102, 2} becomes 02 01. A width may
// be at most 4: the value has 32 bits, and a shift by 32 or more is undefined.
std::vector<uint8_t> Le(std::initializer_list<std::pair<uint32_t, int>> fields)
{
    std::vector<uint8_t> b;
    for (auto [v, n] : fields)
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// Joins the parts in the order given, so mixed Le() fields and raw bytes read like the wire
// layout. An empty part adds nothing.
std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads a little-endian word, the reverse of Le() with width 4. Each byte is widened before its
// shift so the top byte cannot overflow a signed int, and at() throws on a short reply instead of
// reading past it.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// Builds the parameter block of command 164: code, data length, data, then the size the reply must
// have, the numbers as 4-byte words. The 25 bytes of tbsReq below give a block of 4 + 4 + 25 + 4 =
// 37 bytes.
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
    ASSERT_TRUE(support::CopyProgramEntry(bin, app, "SecuritySolution"));
    // The test holds the kit loaded to read its programming records.
    void* kit = dlopen((bin + "/SecuritySolution/xpb_client_api.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kit, nullptr) << dlerror();
    // The reset comes before the project is loaded and before the first job, because the record
    // text is compared as a whole at the end and must hold this run only.
    reinterpret_cast<XpbFakeResetFn>(dlsym(kit, "XpbFake_Reset"))();

    LogCapture logs;
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const std::string ext = "{\"SecuritySolution\":\"VOZODI\"}";
    std::vector<uint8_t> extBytes(ext.begin(), ext.end());
    // The block is text closed by a zero byte. Its tag goes into both skipTags and extraTags, so
    // that the demo's own block gives way to this one instead of standing beside it.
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

    progsim::SimConfig cfg = progsim::SimConfig::Loopback(2);
    progsim::Simulator sim;
    std::string simError;
    ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;

    const std::vector<uint8_t> key = {0x04, 0x11, 0x22, 0x33};
    // A count byte, then for each item a tag, a 4-byte key length, the key, a 2-byte ID length and
    // the ID. Both items share the key and differ in tag and ID (C1, C2), so their digests must
    // differ.
    const std::vector<uint8_t> tbsReq = Cat({Le({{2, 1}}), Le({{0x01, 1}, {4, 4}}), key, Le({{1, 2}, {0xC1, 1}}),
                                             Le({{0x02, 1}, {4, 4}}), key, Le({{1, 2}, {0xC2, 1}})});
    // The items carry three and two payload bytes, so the second one is found only by following
    // the length fields, not by a fixed item size.
    const std::vector<uint8_t> csrReq = Cat({Le({{2, 1}}), Le({{0x05, 1}, {1, 4}, {3, 4}}), {9, 9, 9}, Le({{1, 2}, {0xC1, 1}}),
                                             Le({{0x06, 1}, {1, 4}, {2, 4}}), {8, 8}, Le({{1, 2}, {0xC2, 1}})});
    // Asks for tags 5 and 6 again, with empty fields. The answer has to come from the certificates
    // issued under these tags by the request before it.
    const std::vector<uint8_t> snReq = Cat({Le({{2, 1}, {0x05, 1}, {0, 2}, {0x06, 1}, {0, 2}})});
    // Lives outside the loop on purpose: all four serial numbers, two from each site, must differ
    // from one another.
    std::set<std::vector<uint8_t>> serials;
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        progsim::SimSite& site = sim.Site(s);
        // The order matters: the serial number request follows the certificate request whose
        // results it reports. The last argument of each is the reply size, 512 bytes for the
        // first, and the checks below rely on it.
        site.SetSecurityRequests({Req164(0x10000010, tbsReq, 512), Req164(0x10000011, csrReq, 1024),
                                  Req164(0x10000012, snReq, 64), Req164(0x10000013, {}, 128)});
        if (s == 1) site.FailSocket(1);
        JobSite job;
        ASSERT_EQ(job.Open(site), 0);
        // Mask 0x3 makes sockets 0 and 1 active. It is set after Open and before Run, and these
        // two sockets are the ones the records at the end must name.
        site.SetActiveMask(0x3);
        job.Run(66);
        std::vector<std::pair<progsim::Message, progsim::Message>> secure;
        for (auto& r : site.Replies())
            if (r.first.cmd == 164) secure.push_back(r);
        // Stops here if an exchange is missing, because the checks below index secure[0] to
        // secure[3].
        ASSERT_EQ(secure.size(), 4u);
        for (auto& r : secure) EXPECT_EQ(r.second.status, 0);

        // getTBSData: two items of the kit's 32 bytes each.
        const auto& tbs = secure[0].second.data;
        ASSERT_EQ(tbs.size(), 512u);
        // Each item takes 39 bytes: tag 1, status 2, length 4, digest 32. With the count byte that
        // makes 1 + 2 * 39 = 79. The leading length word does not count itself, so 83 bytes are
        // compared.
        std::vector<uint8_t> expected = Le({{1 + 2 * 39, 4}, {2, 1}});
        for (uint8_t tag : {1, 2}) {
            std::vector<uint8_t> in = key;
            // The ID byte enters the digest as two characters of upper-case hexadecimal text, not
            // as the raw byte. The hashed input is therefore 4 key bytes plus "C1" or "C2", 6
            // bytes in all.
            const std::string uid = tag == 1 ? "C1" : "C2";
            in.insert(in.end(), uid.begin(), uid.end());
            std::vector<uint8_t> digest(32);
            SHA256(in.data(), in.size(), digest.data());
            expected = Cat({expected, Le({{tag, 1}, {0, 2}, {32, 4}}), digest});
        }
        EXPECT_EQ(std::vector<uint8_t>(tbs.begin(), tbs.begin() + long(expected.size())), expected);
        // The reply keeps the requested size whatever the answer needs, so the bytes from 83 to
        // 511 must be zero filling.
        EXPECT_TRUE(std::all_of(tbs.begin() + long(expected.size()), tbs.end(), [](uint8_t b) { return b == 0; }));

        // getDeviceCertViaCSR: two certificates of 120 bytes with their checksums.
        const auto& certs = secure[1].second.data;
        // Each item has 73 bytes ahead of its 120-byte certificate, so the length word must be 1 +
        // 2 * 193 = 387.
        ASSERT_EQ(U32(certs, 0), 1 + 2 * (73 + 120u));
        std::vector<std::vector<uint8_t>> issued;
        for (int i = 0; i < 2; ++i) {
            // Skips the length word and the count byte, 5 bytes together. The items then start at
            // 5 and at 5 + 193 = 198.
            const size_t at = 5 + size_t(i) * (73 + 120);
            EXPECT_EQ(certs[at], 5 + i);
            EXPECT_EQ(certs[at + 4], 64);
            const std::vector<uint8_t> cert(certs.begin() + long(at + 73), certs.begin() + long(at + 193));
            // The serial number is the ten bytes from offset 72 of the certificate. It is kept in
            // item order for comparison with the next reply.
            issued.emplace_back(cert.begin() + 72, cert.begin() + 82);
            EXPECT_TRUE(serials.insert(issued.back()).second) << "serial issued twice";
        }
        // getDeviceCertSN: those serial numbers, in item order.
        const auto& sn = secure[2].second.data;
        // Each item is tag 1, status 2, length 4 and a serial of 10 bytes, 17 together, hence 1 +
        // 2 * 17 = 35 in the length word.
        expected = Cat({Le({{35, 4}, {2, 1}, {5, 1}, {0, 2}, {10, 4}}), issued[0], Le({{6, 1}, {0, 2}, {10, 4}}), issued[1]});
        EXPECT_EQ(std::vector<uint8_t>(sn.begin(), sn.begin() + long(expected.size())), expected);
        // getCACertChain: items 1, 0, 2 of the kit's chain.
        const auto& chain = secure[3].second.data;
        std::vector<uint8_t> item0 = {0x30, 0x82, 0x01, 0xA0};
        item0.resize(24, 0x11);
        // This reply has no count byte and no tags, just a 2-byte length before each element: (2 +
        // 4) + (2 + 24) + (2 + 2) = 36.
        expected = Cat({Le({{36, 4}, {4, 2}}), {0x30, 0x82, 0xAB, 0xCD}, Le({{24, 2}}), item0, Le({{2, 2}}), {0x0A, 0xBC}});
        EXPECT_EQ(std::vector<uint8_t>(chain.begin(), chain.begin() + long(expected.size())), expected);
    }
    // One programming record per socket: socket 1 of the second site failed.
    char records[1024] = {};
    reinterpret_cast<XpbFakeRecordsFn>(dlsym(kit, "XpbFake_Records"))(records, sizeof records);
    const std::string sn0 = sim.Site(0).SerialNumber(), sn1 = sim.Site(1).SerialNumber();
    // The sites run one after the other, so the order of the lines is fixed. Comparing the whole
    // text also catches a record that is missing, doubled or given to the wrong socket; the last
    // number is 1 only for the failed socket.
    EXPECT_EQ(std::string(records),
              sn0 + " SKT0 0\n" + sn0 + " SKT1 0\n" + sn1 + " SKT0 0\n" + sn1 + " SKT1 1\n");
    sim.Stop();
    GProjInfo().Reset();
    // The handle is closed last, since the functions taken from it with dlsym must not be called
    // once it is gone.
    dlclose(kit);
}

namespace {

// A project of the demo flash chip naming the solution, loaded.
void LoadSecureProject(const std::string& app, const std::string& bin, const std::string& solutionName)
{
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const std::string ext = "{\"SecuritySolution\":\"" + solutionName + "\"}";
    std::vector<uint8_t> extBytes(ext.begin(), ext.end());
    extBytes.push_back(0);
    spec.skipTags.push_back(PROJ_TAG_DRVEXTTEXT);
    spec.extraTags.push_back({PROJ_TAG_DRVEXTTEXT, extBytes});
    CString error;
    const CString path((app + "/secure.pyj").c_str());
    // A failed ASSERT in a helper leaves only the helper, and the calling test runs on. That is
    // why the callers assert Ready() right after this function.
    ASSERT_EQ(MakeProject(path, spec, CString((bin + "/../Pylon").c_str()), error), 0) << error.GetString();
    ASSERT_EQ(GProjInfo().LoadProjectFile(path), 0);
}

std::string BinDir()
{
    const char* binEnv = std::getenv("MP_BIN_DIR");
    return binEnv ? binEnv : "../bin";
}

std::vector<std::pair<progsim::Message, progsim::Message>> SecureExchanges(progsim::SimSite& site)
{
    std::vector<std::pair<progsim::Message, progsim::Message>> out;
    for (auto& r : site.Replies())
        if (r.first.cmd == 164) out.push_back(r);
    return out;
}

// Two upper-case digits per byte, high half first, so 0x0A gives "0A" with its leading zero. The
// burn reports are compared in this spelling.
std::string HexOf(const std::vector<uint8_t>& b)
{
    static const char* k = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s.push_back(k[x >> 4]);
        s.push_back(k[x & 15]);
    }
    return s;
}

} // namespace

TEST(SecurityEndToEnd, ChipKeysOnTwoSitesAndOneBurnReportPerSocket)
{
    const std::string bin = BinDir();
    support::TempDir tmp("mp_chipkey_e2e");
    const std::string app = tmp.str();
    SetAppDir(app);
    support::WriteFile(app + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + app + "/buf\n");
    ProvideBufferLibrary(app, app + "/buf");
    ASSERT_TRUE(support::CopyProgramEntry(bin, app, "SecuritySolution"));
    ASSERT_TRUE(support::CopyProgramEntry(bin, app, "thirdparty"));
    // The test holds the SDK stand-in loaded to read its burn reports.
    void* sdk = dlopen((bin + "/SecuritySolution/CUS_SP_02/VRNSdk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sdk, nullptr) << dlerror();
    reinterpret_cast<VrnFakeResetFn>(dlsym(sdk, "VRNFake_Reset"))();

    const std::string batch = "LOT-E2E-2207";
    LogCapture logs;
    CSecuritySolution* solution = ProjectSecuritySolution(GProjInfo());
    ASSERT_NE(solution, nullptr);
    // The asker is installed before the project is loaded, so the batch number can be supplied as
    // soon as the solution needs it. Returning true stands for an operator who entered one.
    solution->ChipKey().SetBatchNoAsker([&](CString& no) {
        no = batch.c_str();
        return true;
    });
    LoadSecureProject(app, bin, "QUARVEN_MET");
    ASSERT_TRUE(solution->Ready());
    ASSERT_TRUE(solution->ChipKey().Ready());

    progsim::SimConfig cfg = progsim::SimConfig::Loopback(2);
    progsim::Simulator sim;
    std::string simError;
    ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;

    std::string reports;
    std::vector<std::string> keys;
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        progsim::SimSite& site = sim.Site(s);
        // 256 is the size of the key reply, far more than the four keys need; the rest is checked
        // for zeros below.
        site.SetChipKeyRequests(256);
        // One signing request as well; it needs no solution of its own.
        site.SetSecurityRequests({progsim::SecureRequest(progsim::kSubCmdRsa, {7, 8, 9}, 4)});
        if (s == 1) site.FailSocket(2);
        JobSite job;
        ASSERT_EQ(job.Open(site), 0);
        site.SetActiveMask(0xF);
        job.Run(66);
        const auto secure = SecureExchanges(site);
        // The key request comes first and the signing request second; the indexes below depend on
        // that order.
        ASSERT_EQ(secure.size(), 2u);
        EXPECT_EQ(secure[1].second.status, 0);
        EXPECT_EQ(secure[1].second.data, (std::vector<uint8_t>{7, 8, 9, 0}));
        // The answer: one key per item, in slot order, each the SDK's key
        // for that chip's unique ID and random value under the batch number.
        const auto& request = secure[0].first.param;
        // The parameter block starts with the code and the data length, 4 bytes each, so the item
        // count is at offset 8 and the first item at 9.
        const auto& answer = secure[0].second.data;
        ASSERT_EQ(secure[0].second.status, 0);
        ASSERT_EQ(answer.size(), 256u);
        ASSERT_EQ(request.at(8), 4);   // four items
        // Slot 1, status 2, length 4 and key 16 make 23 bytes an item, so four items give 1 + 4 *
        // 23 = 93 in the length word.
        std::vector<uint8_t> expected = Le({{1 + 4 * (7 + 16), 4}, {4, 1}});
        size_t at = 9;
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(request.at(at), slot);
            // The item has two variable parts: slot, 4-byte length r, r random bytes, 2-byte
            // length u, u ID bytes. The next item starts 7 + r + u bytes further on, and both
            // lengths must be read before moving.
            const uint32_t r = U32(request, at + 1);
            const std::vector<uint8_t> random(request.begin() + long(at + 5), request.begin() + long(at + 5 + r));
            const uint32_t u = uint32_t(request.at(at + 5 + r) | request.at(at + 6 + r) << 8);
            const std::vector<uint8_t> uid(request.begin() + long(at + 7 + r), request.begin() + long(at + 7 + r + u));
            at += 7 + r + u;
            // The hashed order is batch number, ID, random value, although the request carries the
            // random value ahead of the ID. Swapping them would give different keys.
            std::vector<uint8_t> in(batch.begin(), batch.end());
            in.insert(in.end(), uid.begin(), uid.end());
            in.insert(in.end(), random.begin(), random.end());
            uint8_t d[SHA256_DIGEST_LENGTH];
            SHA256(in.data(), in.size(), d);
            // The key is the first 16 of the 32 digest bytes.
            const std::vector<uint8_t> key(d, d + 16);
            expected = Cat({expected, Le({{uint32_t(slot), 1}, {0, 2}, {16, 4}}), key});
            keys.push_back(HexOf(key));
            // Collects the expected report line while the key is at hand. Result 1 is expected
            // only for slot 2 of the second site, so one of the eight lines differs from the
            // others.
            reports += batch + " " + keys.back() + " " + (s == 1 && slot == 2 ? "1" : "0") + "\n";
        }
        EXPECT_EQ(std::vector<uint8_t>(answer.begin(), answer.begin() + long(expected.size())), expected);
        EXPECT_TRUE(std::all_of(answer.begin() + long(expected.size()), answer.end(), [](uint8_t b) { return b == 0; }));
    }
    // Each socket's burn result reported once: socket 2 of the second site
    // failed.
    char text[4096] = {};
    reinterpret_cast<VrnFakeReportsFn>(dlsym(sdk, "VRNFake_Reports"))(text, sizeof text);
    // An exact match of the whole text proves the order of the reports and that none is repeated
    // or left out.
    EXPECT_EQ(std::string(text), reports);
    // Neither the batch number nor a key reached the log.
    const std::string log = logs.Text();
    EXPECT_EQ(log.find(batch), std::string::npos);
    for (const std::string& key : keys) EXPECT_EQ(log.find(key), std::string::npos) << key;
    sim.Stop();
    GProjInfo().Reset();
    dlclose(sdk);
}

TEST(SecurityEndToEnd, KeyReleaseAgainstTheStubServer)
{
    const std::string bin = BinDir();
    stubs::KeyServerStub server;
    // The server must be running before the ini file is written, because the file carries the port
    // the server reports.
    ASSERT_TRUE(server.Start());
    support::TempDir tmp("mp_keyrel_e2e");
    const std::string app = tmp.str();
    SetAppDir(app);
    support::WriteFile(app + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + app + "/buf\n");
    ProvideBufferLibrary(app, app + "/buf");
    ASSERT_TRUE(support::CopyProgramEntry(bin, app, "thirdparty"));
    const std::string folder = app + "/SecuritySolution/CUS_01";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(bin + "/SecuritySolution/CUS_01/KEYISSUEAPI.so", folder + "/KEYISSUEAPI.so");
    support::WriteFile(folder + "/KeyIssueApi.ini",
                       "[KeyIssueServer]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) + "\n");
    // The demo chip is listed under HostSE_list, which goes with the kHostCard parent card
    // scripted below.
    support::WriteFile(folder + "/KEYISSUEAPI.json", R"({"HostSE_list":["w25q128jvsiq"],"RibbonSE_list":[]})");

    // The server's answers; the second chip has no default authentication.
    const std::string pin = "PIN-E2E-5150";
    const std::string scp = "a1b2c3d4", rootKey = "00112233445566778899AABBCCDDEEFF", cipher = "CAFEBABE01";
    server.ScriptParentCard(CKeyIssueClient::kHostCard, "0102a0");
    server.ScriptPinResult("0");
    // The answer limited to bodies with chip ID C2 is empty, and the general one serves the other
    // chips. One request thus yields both good items and a failed one.
    server.ScriptAnswer("getDefaultScpAuth", "", "\"chipId\":\"C2\"");
    server.ScriptAnswer("getDefaultScpAuth", scp);
    server.ScriptAnswer("getRootTransferKey", rootKey);
    server.ScriptAnswer("getEncryptFileData", cipher);

    LogCapture logs;
    CSecuritySolution* solution = ProjectSecuritySolution(GProjInfo());
    ASSERT_NE(solution, nullptr);
    solution->KeyIssue().SetPinAsker([&](PinAnswer& answer) {
        // The PIN, then the two texts the product data starts from. Each is expected to count up
        // by one between the two product data requests.
        answer = {pin.c_str(), "0099", "20241231"};
        return true;
    });
    LoadSecureProject(app, bin, "Mirvak");
    ASSERT_TRUE(solution->Ready());
    ASSERT_TRUE(solution->KeyIssue().Ready());
    EXPECT_TRUE(logs.Has("Run Init, Rtn = 1"));

    progsim::SimConfig cfg = progsim::SimConfig::Loopback(1);
    progsim::Simulator sim;
    std::string simError;
    ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;
    progsim::SimSite& site = sim.Site(0);
    using progsim::KeyReleaseData;
    using progsim::SecureRequest;
    const std::vector<uint8_t> r = {0x11, 0x22}, init = {0x33};
    // The last number of each request is its reply size. The product data request is sent twice on
    // purpose, since only a second answer shows that the counters advance.
    site.SetSecurityRequests({
        SecureRequest(0x10000014, KeyReleaseData({{1, {{0xC1}, r, init}}, {2, {{0xC2}, r, init}}, {3, {{0xC3}, r, init}}}),
                      64),
        SecureRequest(0x10000019, KeyReleaseData({{9, {{0xC1}}}}), 32),
        SecureRequest(0x10000023, KeyReleaseData({{5, {{0xC1}, {0x50, 0x4C}, {0x77}, {0x01}}}}), 16),
        SecureRequest(progsim::kSubCmdSpecData, {}, 32),
        SecureRequest(progsim::kSubCmdProductData, {}, 52),
        SecureRequest(progsim::kSubCmdProductData, {}, 52),
    });
    JobSite job;
    ASSERT_EQ(job.Open(site), 0);
    site.SetActiveMask(0x3);
    job.Run(66);
    const auto secure = SecureExchanges(site);
    ASSERT_EQ(secure.size(), 6u);
    for (auto& x : secure) EXPECT_EQ(x.second.status, 0);
    // Cuts to at most n bytes, so a reply that is too short shows up as a mismatch and not as a
    // read past its end.
    const auto head = [](const std::vector<uint8_t>& b, size_t n) {
        return std::vector<uint8_t>(b.begin(), b.begin() + long(std::min(n, b.size())));
    };
    // Default authentication: chips 1 and 3 answered, chip 2 a status item.
    std::vector<uint8_t> expected = Cat({Le({{1 + 9 + 3 + 9, 4}, {3, 1}, {1, 1}, {0, 2}, {4, 2}}), {0xA1, 0xB2, 0xC3, 0xD4},
                                         Le({{2, 1}, {7, 2}, {3, 1}, {0, 2}, {4, 2}}), {0xA1, 0xB2, 0xC3, 0xD4}});
    // The chips answered take 9 bytes each: tag 1, status 2, length 2, data 4. The failed one
    // takes 3, having just its tag and status 7. That gives 1 + 9 + 3 + 9 = 22, and one failed
    // chip does not fail the whole request.
    ASSERT_EQ(secure[0].second.data.size(), 64u);
    EXPECT_EQ(head(secure[0].second.data, expected.size()), expected);
    expected = Cat({Le({{1 + 5 + 16, 4}, {1, 1}, {9, 1}, {0, 2}, {16, 2}}),
                    {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}});
    // Compares the full reply: 4 + 22 bytes of answer, then 6 zeros up to the requested 32. The
    // server's hexadecimal text arrives as 16 binary bytes.
    EXPECT_EQ(secure[1].second.data, Cat({expected, std::vector<uint8_t>(32 - expected.size(), 0)}));
    expected = Cat({Le({{1 + 5 + 5, 4}, {1, 1}, {5, 1}, {0, 2}, {5, 2}}), {0xCA, 0xFE, 0xBA, 0xBE, 0x01}});
    EXPECT_EQ(head(secure[2].second.data, expected.size()), expected);
    // Spec data: the release id and a 14-digit time stamp.
    const auto& spec = secure[3].second.data;
    // Only the first 9 bytes are compared because the time stamp changes from run to run. The
    // length word still fixes its size: 2 + 3 for the release ID and 2 + 14 for the stamp make 21.
    EXPECT_EQ(head(spec, 9), Cat({Le({{3 + 18, 4}, {3, 2}}), {0x01, 0x02, 0xA0}}));
    EXPECT_EQ(U32(spec, 0), 21u);
    // Product data: "0099", then "100".
    for (int i = 0; i < 2; ++i) {
        const auto& p = secure[4 + size_t(i)].second.data;
        ASSERT_EQ(p.size(), 52u);
        EXPECT_EQ(U32(p, 0), 48u);
        // The count is kept as a number once it advances, so "0099" is followed by "100" without
        // the leading zero.
        EXPECT_STREQ(reinterpret_cast<const char*>(p.data() + 4), i == 0 ? "0099" : "100");
        // The second text is raised as a plain number too, not as a calendar date: 20241231
        // becomes 20241232.
        EXPECT_EQ(std::string(p.begin() + 44, p.begin() + 52), i == 0 ? "20241231" : "20241232");
    }
    // The requests carried the fields as upper-case hexadecimal text.
    bool sawFields = false;
    // Each matching hit overwrites the flag, so the last request to this path decides. The body
    // must map the four fields in the order chip ID, plain text, random value, prefix.
    for (const auto& hit : server.Hits())
        if (hit.path == "/getEncryptFileData")
            sawFields = hit.body == R"({"chipId":"C1","plainText":"504C","prefix":"01","random":"77"})";
    EXPECT_TRUE(sawFields);
    // Neither the PIN nor an answer of the server reached the log.
    const std::string log = logs.Text();
    // The authentication value is looked for in both letter cases, as the server sent it in lower
    // case and it may have been converted on the way.
    for (const std::string& secret : {pin, scp, std::string("A1B2C3D4"), rootKey, cipher})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    sim.Stop();
    GProjInfo().Reset();
    server.Stop();
}
