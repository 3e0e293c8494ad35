// The chip-key bridge: its state over an in-process SDK double (result
// codes, the key cache per device and slot, start and release), and the
// shipped library with the stand-in SDK beside it.
#include "CChipKeyBridge.h"

#include "common/abi/ChipKeyBridgeApi.h"
#include "secfakes/FakeKitControl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The SDK double: keys of a set length filled with a running byte, every
// call recorded.
class SdkDouble : public ISecurityChipKeySdk {
public:
    // Lives outside the double because the bridge deletes its SDK object on release and restart,
    // while the counts must run on across objects.
    struct Log {
        int inits = 0, uninits = 0, freed = 0;
        int initResult = 0;
        unsigned keyLength = 8;
        uint8_t next = 1;
        std::vector<std::vector<unsigned char>> reported;
        std::vector<int> results;
        std::string lastToken;
    };
    explicit SdkDouble(Log& log) : m_log(log) {}
    int Init(const char*) override
    {
        ++m_log.inits;
        return m_log.initResult;
    }
    int UnInit() override
    {
        ++m_log.uninits;
        return 0;
    }
    int GetEncryptKeyCount(const char*, unsigned int& count) override
    {
        count = 42;
        return 0;
    }
    int GetSyncChipEncryptKey(int, const char* token, const unsigned char*, unsigned int, const unsigned char*,
                              unsigned int, unsigned char** key, unsigned int& keyLength) override
    {
        m_log.lastToken = token ? token : "";
        *key = new unsigned char[m_log.keyLength ? m_log.keyLength : 1];
        // One byte value fills the whole key and then steps on, so the first delivery is all 1 and
        // the second all 2. A report thus shows which delivery its key came from.
        for (unsigned i = 0; i < m_log.keyLength; ++i) (*key)[i] = m_log.next;
        ++m_log.next;
        keyLength = m_log.keyLength;
        return 0;
    }
    void FreeChipEncryptKey(unsigned char** key) override
    {
        delete[] *key;
        *key = nullptr;
        // Compared with the number of deliveries, this shows whether the bridge gave every buffer
        // back.
        ++m_log.freed;
    }
    int ReportKeyBurnResult(const char*, const unsigned char* key, unsigned int length, int result) override
    {
        // Copied at once, because the bridge passes a local vector that ends with its call.
        m_log.reported.emplace_back(key, key + length);
        m_log.results.push_back(result);
        return 0;
    }
    // Differs from the -1 the bridge answers when it has no SDK, so a test can tell who replied.
    int GetLastErrorCode() override { return 77; }

private:
    Log& m_log;
};

// The log is declared before the bridge and so destroyed after it: the bridge's destructor still
// calls UnInit on a double that writes to the log.
struct BridgeFixture : ::testing::Test {
    SdkDouble::Log sdk;
    // Each Init gets a new double on the same log; the bridge owns it and deletes it.
    CChipKeyBridge bridge{[this] { return new SdkDouble(sdk); }, "cfg.json"};
    unsigned char key[CHIPKEY_KEY_SIZE] = {};
    unsigned int length = 0;

    // Leaves the delivered bytes in key and their number in length for the test to look at.
    int Deliver(const char* id, int slot)
    {
        const unsigned char uid[] = {1, 2}, rnd[] = {3};
        return bridge.GetSyncChipEncryptKey(id, slot, "TOKEN", uid, 2, rnd, 1, key, &length);
    }
};

} // namespace

// Walks through the states not started, started, released and refused. Without a started SDK the
// calls give -2, but GetLastErrorCode gives -1.
TEST_F(BridgeFixture, NotStartedAndReleased)
{
    unsigned count = 0;
    EXPECT_EQ(bridge.GetEncryptKeyCount("T", &count), -2);
    EXPECT_EQ(Deliver("A", 0), -2);
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 0, "T", 0), -2);
    EXPECT_EQ(bridge.GetLastErrorCode(), -1);
    EXPECT_EQ(bridge.ReleaseSdk(), 0);
    ASSERT_EQ(bridge.Init(), 0);
    EXPECT_EQ(bridge.GetEncryptKeyCount("T", &count), 0);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(bridge.GetLastErrorCode(), 77);
    EXPECT_EQ(bridge.ReleaseSdk(), 1);
    EXPECT_EQ(sdk.uninits, 1);
    EXPECT_EQ(bridge.GetLastErrorCode(), -1);
    // A refused start leaves no SDK object.
    sdk.initResult = 5;
    // The SDK's own code 5 does not come through: Init turns a refusal into -1, and the next call
    // gets -2.
    EXPECT_EQ(bridge.Init(), -1);
    EXPECT_EQ(Deliver("A", 0), -2);
}

TEST_F(BridgeFixture, KeyCacheByDeviceAndSlot)
{
    ASSERT_EQ(bridge.Init(), 0);
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 0, "T", 0), -6);   // nothing delivered yet
    ASSERT_EQ(Deliver("A", 1), 0);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(sdk.freed, 1);   // the SDK's key went back to it
    // The id is looked up before the slot: a known device with another slot gives -7, an unknown
    // device -6 whatever the slot.
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 2, "T", 0), -7);
    EXPECT_EQ(bridge.ReportKeyBurnResult("B", 1, "T", 0), -6);
    EXPECT_EQ(bridge.ReportKeyBurnResult(nullptr, 1, "T", 0), -4);
    EXPECT_EQ(bridge.ReportKeyBurnResult("", 1, "T", 0), -5);
    // A second key for the same slot replaces the first; reports repeat it.
    ASSERT_EQ(Deliver("A", 1), 0);
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 1, "T", 1), 0);
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 1, "T", 0), 0);
    ASSERT_EQ(sdk.reported.size(), 2u);
    // Both reports carry the second delivery, eight bytes of 2. Reporting does not use the key up.
    EXPECT_EQ(sdk.reported[0], std::vector<unsigned char>(8, 2));
    EXPECT_EQ(sdk.reported[1], sdk.reported[0]);
    EXPECT_EQ(sdk.results, (std::vector<int>{1, 0}));
    // The cache survives a restart and a release.
    ASSERT_EQ(bridge.Init(), 0);
    // Init replaced the SDK object, yet the key delivered before it is still found.
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 1, "T", 0), 0);
    bridge.ReleaseSdk();
    // The started check comes before the cache lookup, so this is -2 although the key is still
    // held.
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 1, "T", 0), -2);
}

TEST_F(BridgeFixture, KeysLongerThanTheBufferAreRefused)
{
    ASSERT_EQ(bridge.Init(), 0);
    // The limit itself is accepted; one byte more is refused.
    sdk.keyLength = CHIPKEY_KEY_SIZE;
    EXPECT_EQ(Deliver("A", 0), 0);
    sdk.keyLength = CHIPKEY_KEY_SIZE + 1;
    // Cleared so that the check below proves the refused call did not write it.
    length = 0;
    EXPECT_EQ(Deliver("A", 1), -10);
    EXPECT_EQ(length, 0u);
    // One for each delivery: the refused key went back as well.
    EXPECT_EQ(sdk.freed, 2);
    // -7 and not -6, because the first delivery already made an entry for device A, under slot 0.
    EXPECT_EQ(bridge.ReportKeyBurnResult("A", 1, "T", 0), -7);   // never cached
}

TEST(ChipKeyBridgeLibrary, WithTheStandInSdkBesideIt)
{
    // Without the variable, the path is relative to the folder the test is started in.
    const char* bin = std::getenv("MP_BIN_DIR");
    const std::filesystem::path from = std::string(bin ? bin : "../bin") + "/SecuritySolution/CUS_SP_02";
    support::TempDir dir("mp_chipkey");
    // Both go to an empty folder because the bridge looks for the SDK and its configuration beside
    // itself.
    for (const char* f : {"ChipKeyBridge.so", "VRNSdk.so"}) std::filesystem::copy_file(from / f, dir.path / f);
    // Loading the same file again yields the same library, so the state read through this handle
    // is the one the bridge works on.
    void* sdkLib = dlopen((dir / "VRNSdk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* lib = dlopen((dir / "ChipKeyBridge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sdkLib, nullptr);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<ChipKeyInitFn>(dlsym(lib, "ChipKeyBridge_Init"));
    auto get = reinterpret_cast<ChipKeyGetSyncChipEncryptKeyFn>(dlsym(lib, "ChipKeyBridge_GetSyncChipEncryptKey"));
    auto report = reinterpret_cast<ChipKeyReportKeyBurnResultFn>(dlsym(lib, "ChipKeyBridge_ReportKeyBurnResult"));
    auto lastError = reinterpret_cast<ChipKeyGetLastErrorCodeFn>(dlsym(lib, "ChipKeyBridge_GetLastErrorCode"));
    auto release = reinterpret_cast<ChipKeyReleaseSdkFn>(dlsym(lib, "ChipKeyBridge_ReleaseSdk"));
    ASSERT_TRUE(init && get && report && lastError && release);
    // No configuration file beside it: the SDK refuses, later calls find no SDK.
    EXPECT_EQ(init(0), -1);
    EXPECT_EQ(report("SN", 0, "T", 0), -2);
    EXPECT_EQ(lastError(), -1);
    // Only the file is new: the same bridge object tries again with the same path, which shows
    // that a refused Init can be repeated.
    dir.File("vrn_sdk_config.json", "{}");
    ASSERT_EQ(init(0), 0);
    unsigned char key[CHIPKEY_KEY_SIZE];
    unsigned int length = 0;
    const unsigned char uid[] = {0xAA};
    ASSERT_EQ(get("SN", 0, "B7", uid, 1, uid, 1, key, &length), 0);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(report("SN", 0, "B7", 1), 0);
    char reports[512] = {};
    reinterpret_cast<VrnFakeReportsFn>(dlsym(sdkLib, "VRNFake_Reports"))(reports, sizeof reports);
    // The report text begins with the token and ends with the result given to report.
    EXPECT_EQ(std::string(reports).substr(0, 3), "B7 ");
    EXPECT_EQ(std::string(reports).substr(std::string(reports).size() - 2), "1\n");
    EXPECT_EQ(reinterpret_cast<VrnFakeOutstandingFn>(dlsym(sdkLib, "VRNFake_Outstanding"))(), 0);
    EXPECT_EQ(release(), 1);
    EXPECT_EQ(release(), 0);
    // The bridge goes first, while this test's own handle still keeps the SDK library loaded.
    dlclose(lib);
    dlclose(sdkLib);
}
