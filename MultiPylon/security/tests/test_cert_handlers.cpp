// The provisioning kit's four requests: to-be-signed data, device
// certificates, their serial numbers (each handed out once) and the CA
// chain; the byte and hex conversions they use; and the programming records
// of a Program job's sockets.
#include "SecTestUtil.h"
#include "support/WaitUntil.h"

#include "security/SecHex.h"

#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace sectest;

namespace {

std::vector<uint8_t> Sha256(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> d(SHA256_DIGEST_LENGTH);
    SHA256(in.data(), in.size(), d.data());
    return d;
}

// Lower-case, unlike SecBytesToHex, because the checksum text in a certificate answer is compared
// with it character by character.
std::string Hex(const uint8_t* b, size_t n)
{
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(k[b[i] >> 4]);
        s.push_back(k[b[i] & 15]);
    }
    return s;
}

// The kit's to-be-signed data: SHA-256 of the key and the unique ID's
// upper-case hex text.
std::vector<uint8_t> KitTbs(const std::vector<uint8_t>& key, const std::string& uidText)
{
    std::vector<uint8_t> in = key;
    in.insert(in.end(), uidText.begin(), uidText.end());
    return Sha256(in);
}

struct CertItem {
    uint8_t tag;
    std::string checksum;
    std::vector<uint8_t> cert;
};

// Parses a getDeviceCertViaCSR answer, checking its frame on the way.
std::vector<CertItem> ParseCerts(const std::vector<uint8_t>& a)
{
    std::vector<CertItem> out;
    // The length does not count its own four bytes, hence the comparison with at - 4 at the end.
    // Two certificates of 120 bytes take 5 + 2 x 193 = 391 bytes in all, so it reads 387.
    const uint32_t length = Get32(a, 0);
    const uint8_t n = a.at(4);
    size_t at = 5;
    for (uint8_t i = 0; i < n; ++i) {
        CertItem item;
        item.tag = a.at(at);
        // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_EQ(Get16(a, at + 1), 0);
        EXPECT_EQ(a.at(at + 3), 1);
        const uint8_t sumLength = a.at(at + 4);
        item.checksum.assign(a.begin() + long(at + 5), a.begin() + long(at + 5 + sumLength));
        // The checksum field has a fixed 64 bytes, from offset 5 to 68, whatever sumLength says,
        // so the certificate's length is at 69 and its bytes start at 73.
        const uint32_t k = Get32(a, at + 69);
        item.cert.assign(a.begin() + long(at + 73), a.begin() + long(at + 73 + k));
        at += 73 + k;
        out.push_back(item);
    }
    EXPECT_EQ(length, at - 4);
    return out;
}

} // namespace

TEST(SecHex, ConversionTable)
{
    // count is the expected result, negative for an error; bytes matter only when it is positive.
    // "ABC" has an odd number of digits and reads as "0ABC", giving 0A BC.
    struct Case {
        const char* text;
        int count;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"3082ABCD", 4, {0x30, 0x82, 0xAB, 0xCD}},
        {"ABC", 2, {0x0A, 0xBC}},
        {"abcdef", 3, {0xAB, 0xCD, 0xEF}},
        {"", 0, {}},
        {"12G4", -1, {}},
        {"12 4", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SecHexBuffer buf;
        ASSERT_EQ(SecHexToBytes(c.text, buf), c.count);
        if (c.count > 0) {
            EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), buf.begin()));
        }
    }
    SecHexBuffer buf;
    // 4096 digits fill the 2048-byte buffer exactly; one more digit needs a 2049th byte and is
    // refused.
    EXPECT_EQ(SecHexToBytes(std::string(4096, 'F').c_str(), buf), 2048);
    EXPECT_EQ(SecHexToBytes(std::string(4097, 'F').c_str(), buf), -2);
    // The run ends at the first space, so the later "12" is not picked up; a text that starts with
    // another character gives nothing.
    EXPECT_EQ(KeepHexDigits("3082ABCD x 12"), "3082ABCD");
    EXPECT_EQ(KeepHexDigits("xAB"), "");
    // 00 and 0F show that leading zeros are kept, two characters for each byte.
    const uint8_t bytes[] = {0x00, 0x0F, 0xA5};
    EXPECT_EQ(SecBytesToHex(bytes, 3), "000FA5");
    EXPECT_EQ(SecBytesToHex(bytes, 0), "");
}

TEST_F(SecurityTest, CaChainGoesOutAsItems1Then0Then2)
{
    StartKit();
    const Served s = Serve(link, Req164(SUBCMD_GET_CA_CERT_CHAIN, {}, 256));
    ASSERT_EQ(s.status, 0);
    // Item 0 "308201A0" + 20 x 11 (24 bytes), item 1 "3082ABCD x 99"
    // (its leading digits: 4 bytes), item 2 "ABC" (0A BC).
    std::vector<uint8_t> item0 = {0x30, 0x82, 0x01, 0xA0};
    item0.resize(24, 0x11);
    // The length is 36: three 2-byte item lengths, then 4, 24 and 2 bytes of data.
    const std::vector<uint8_t> expected = Bytes()
                                              .u32(6 + 4 + 24 + 2)
                                              .u16(4).raw({0x30, 0x82, 0xAB, 0xCD})
                                              .u16(24).raw(item0)
                                              .u16(2).raw({0x0A, 0xBC})
                                              .b;
    // The reply has the full size asked for, though the answer fills only its first 40 bytes; the
    // other tests compare just the front for the same reason.
    ASSERT_EQ(s.data.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(s.data.begin(), s.data.begin() + long(expected.size())), expected);
}

TEST_F(SecurityTest, TbsDataWithARefusedItem)
{
    StartKit();
    // The kit is given the unique ID as hex text, so "0102" matches the bytes 01 02 of the first
    // item.
    Kit<XpbFakeRefuseUidFn>("XpbFake_RefuseUid")("0102");
    const std::vector<uint8_t> key2 = {9, 8, 7, 6, 5};
    const Served s = Serve(link, Req164(SUBCMD_GET_TBS_DATA,
                                        TbsRequest({{0x11, {1, 2, 3}, {0x01, 0x02}}, {0x22, key2, {0xAB, 0xCD}}}),
                                        512));
    ASSERT_EQ(s.status, 0);
    const auto tbs = KitTbs(key2, "ABCD");
    // Each item has a 7-byte head: tag, 2-byte status and 4-byte length. With one 32-byte digest
    // the length is 1 + 7 + 7 + 32 = 47. The refused item stays in its place with status 0xFFFF
    // and no data, and the request as a whole still succeeds.
    const std::vector<uint8_t> expected =
        Bytes().u32(1 + 7 + 7 + uint32_t(tbs.size())).u8(2).u8(0x11).u16(0xFFFF).u32(0).u8(0x22).u16(0).u32(uint32_t(tbs.size())).raw(tbs).b;
    EXPECT_EQ(std::vector<uint8_t>(s.data.begin(), s.data.begin() + long(expected.size())), expected);
    EXPECT_TRUE(logs.Has("Run HandleGetTBSData, Rtn = 0"));
}

TEST_F(SecurityTest, CertificatesAndTheirSerialNumbersHandedOutOnce)
{
    StartKit();
    const Served certs = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_VIA_CSR,
                                            CsrRequest({{0x31, 1, {1, 2, 3, 4}, {0xA1}}, {0x32, 1, {5, 6}, {0xA2}}}),
                                            1024));
    ASSERT_EQ(certs.status, 0);
    const auto items = ParseCerts(certs.data);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        EXPECT_EQ(item.cert.size(), 120u);
        // The digest is a temporary that lives until the whole expression ends, so the pointer is
        // still valid inside Hex.
        EXPECT_EQ(item.checksum, Hex(Sha256(item.cert).data(), 32));
    }
    EXPECT_EQ(items[0].tag, 0x31);
    EXPECT_EQ(items[1].tag, 0x32);

    // These tags start at 0x40 while the certificates had 0x31 and 0x32: serial numbers are
    // matched to certificates by order, not by tag.
    Served sn = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_SN, CertSnRequest(2), 64));
    ASSERT_EQ(sn.status, 0);
    Bytes expected;
    // An item takes 17 bytes, a 7-byte head and a 10-byte serial number, so two items and the
    // count byte make 35. The serial number is bytes 72 to 81 of the certificate.
    expected.u32(1 + 17 * 2).u8(2);
    for (int i = 0; i < 2; ++i)
        expected.u8(uint32_t(0x40 + i)).u16(0).u32(10).raw({items[size_t(i)].cert.begin() + 72, items[size_t(i)].cert.begin() + 82});
    EXPECT_EQ(std::vector<uint8_t>(sn.data.begin(), sn.data.begin() + long(expected.b.size())), expected.b);
    // Asked again: zeros.
    sn = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_SN, CertSnRequest(2), 64));
    ASSERT_EQ(sn.status, 0);
    // Serial number i starts at 5 + 17 * i + 7, so at 12 and 29. The second request still succeeds
    // with status 0; only the zeros show that the numbers are gone.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::vector<uint8_t>(sn.data.begin() + 5 + 17 * i + 7, sn.data.begin() + 5 + 17 * i + 17),
                  std::vector<uint8_t>(10, 0));
}

TEST_F(SecurityTest, CertificateRequestsRefused)
{
    StartKit();
    const auto nine = [] {
        std::vector<CsrItem> v;
        for (int i = 0; i < 9; ++i) v.push_back({uint8_t(i), 1, {1}, {2}});
        return v;
    }();
    // script prepares the kit before the request is sent. Requests whose frame cannot be read give
    // -15, here a zero count and a CSR length of 500 with one byte left; the other refusals give
    // -1. A certificate of 81 bytes is one short of holding the serial number's last byte.
    struct Case {
        const char* what;
        std::function<void()> script;
        std::vector<uint8_t> request;
        int rc;
    } cases[] = {
        {"nine items", [] {}, CsrRequest(nine), -1},
        {"no unique ID", [] {}, CsrRequest({{1, 1, {1}, {}}}), -1},
        {"item count 0", [] {}, Bytes().u8(0).b, -15},
        {"CSR past the end", [] {}, Bytes().u8(1).u8(1).u32(1).u32(500).u8(7).b, -15},
        {"certificate of 81 bytes", [&] { Kit<XpbFakeSetCertLengthFn>("XpbFake_SetCertLength")(81); },
         CsrRequest({{1, 1, {1}, {2}}}), -1},
        {"certificate unlike its checksum", [&] { Kit<XpbFakeTamperCertFn>("XpbFake_TamperCert")(1); },
         CsrRequest({{1, 1, {1}, {2}}}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        const Served s = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_VIA_CSR, c.request, 1024));
        EXPECT_EQ(s.rc, c.rc);
        // Both results map to status 1, since only two other results have a status of their own.
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(s.data.empty());
    }
    // Nothing was issued to the site.
    const Served sn = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_SN, CertSnRequest(1), 64));
    // Offset 12 skips the length, the count and the item's head. Zeros there prove that no refused
    // request left a serial number behind.
    ASSERT_EQ(sn.status, 0);
    EXPECT_EQ(std::vector<uint8_t>(sn.data.begin() + 12, sn.data.begin() + 22), std::vector<uint8_t>(10, 0));
    // Item count 0 and too many items for the serial numbers and TBS data.
    EXPECT_EQ(Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_SN, CertSnRequest(9), 512)).status, 1);
    EXPECT_EQ(Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_SN, Bytes().u8(0).b, 512)).status, 1);
    EXPECT_EQ(Serve(link, Req164(SUBCMD_GET_TBS_DATA, Bytes().u8(0).b, 512)).status, 1);
}

TEST_F(SecurityTest, TwoSitesAskingAtOnceKeepTheirOwnRecords)
{
    // The threads share the solution but have their own link, site and result. Only the last of
    // the 20 answers is kept, and it is read after the joins, so it needs no lock.
    StartKit();
    SITEINFO site2;
    site2.strSN = "SEC-SITE-2";
    CDevNet link2;
    link2.m_pSite = &site2;
    link2.SetPorts(&ports);
    Served a, b;
    std::thread t1([&] {
        for (int i = 0; i < 20; ++i) a = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_VIA_CSR, CsrRequest({{1, 1, {1}, {2}}}), 512));
    });
    std::thread t2([&] {
        for (int i = 0; i < 20; ++i) b = Serve(link2, Req164(SUBCMD_GET_DEVICE_CERT_VIA_CSR, CsrRequest({{1, 1, {3}, {4}}}), 512));
    });
    t1.join();
    t2.join();
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    const auto certA = ParseCerts(a.data).at(0).cert, certB = ParseCerts(b.data).at(0).cert;
    const Served snA = Serve(link, Req164(SUBCMD_GET_DEVICE_CERT_SN, CertSnRequest(1), 64));
    const Served snB = Serve(link2, Req164(SUBCMD_GET_DEVICE_CERT_SN, CertSnRequest(1), 64));
    // Each site must get the number from its own last certificate; a mix-up between the sites
    // would show here.
    EXPECT_EQ(std::vector<uint8_t>(snA.data.begin() + 12, snA.data.begin() + 22),
              std::vector<uint8_t>(certA.begin() + 72, certA.begin() + 82));
    EXPECT_EQ(std::vector<uint8_t>(snB.data.begin() + 12, snB.data.begin() + 22),
              std::vector<uint8_t>(certB.begin() + 72, certB.begin() + 82));
    // Equal certificates would let the two checks above pass even with the records swapped.
    EXPECT_NE(certA, certB);
    // The link lets go of the local site before either is destroyed, as TearDown does for the
    // fixture's link.
    link2.m_pSite = nullptr;
}

TEST_F(SecurityTest, ProgrammingRecordsAndDevices)
{
    // Not ready: -1 and no record.
    EXPECT_EQ(solution.WriteProgrammingRecord("SEC-SITE-1", 0, "SKT0"), -1);
    EXPECT_TRUE(logs.Has("run writeProgrammingRecord, Ret =-1"));
    StartKit();
    EXPECT_EQ(solution.WriteProgrammingRecord("SEC-SITE-1", 0, "SKT0"), 0);
    EXPECT_EQ(solution.WriteProgrammingRecord("SEC-SITE-1", 1, "SKT1"), 0);
    // The whole text is compared, so the call made before the start must have left no line.
    EXPECT_EQ(Records(), "SEC-SITE-1 SKT0 0\nSEC-SITE-1 SKT1 1\n");
    solution.AddDevice("");
    solution.AddDevice("SEC-SITE-9");
    // The device list is read under the kit's lock, which is released when the test body ends,
    // before TearDown unloads the solution.
    std::lock_guard<std::mutex> l(solution.Xpb().Lock());
    EXPECT_TRUE(solution.Xpb().HasDevice("SEC-SITE-9"));
    EXPECT_FALSE(solution.Xpb().HasDevice(""));
}

TEST_F(SecurityTest, ProjectLoadRestartsTheKitUnderRunningRequests)
{
    StartKit();
    std::atomic<bool> stop{false};
    std::atomic<int> served{0}, refused{0};
    std::thread requests([&] {
        while (!stop) {
            const Served s = Serve(link, Req164(SUBCMD_GET_TBS_DATA, TbsRequest({{1, {1, 2}, {3}}}), 256));
            // A request that falls into a restart may be refused, so status 1 is allowed while the
            // kit is reloading; any other failure status is an error.
            ++(s.status == 0 ? served : refused);
            EXPECT_TRUE(s.status == 0 || s.status == 1);
        }
    });
    // Restarts begin only after a request was served, so they meet a thread that is already at
    // work.
    support::WaitUntil([&] { return served != 0; });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(solution.Init("VOZODI"), 1);
    stop = true;
    // The join comes before the last request, as the thread uses the same link; that request must
    // succeed, showing that the kit works after the final restart.
    requests.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(Serve(link, Req164(SUBCMD_GET_TBS_DATA, TbsRequest({{1, {1, 2}, {3}}}), 256)).status, 0);
}
