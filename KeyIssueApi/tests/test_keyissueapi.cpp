// The key-issue client library against the stub key server: request paths
// and bodies, the answer envelope, reply members and their result codes.
// Each test loads its own copy of the library with its own settings file
// beside it (pointing at the stub's port).
#include "KeyIssueCall.h"

#include "common/abi/KeyIssueApi.h"
#include "stubs/KeyServerStub.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using stubs::KeyServerStub;

namespace {

// MP_BIN_DIR names the directory of the built binaries; without it the tests expect to run from a
// sibling of "bin".
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// Starts a stub server for each test and loads the library through dlopen, as a client program
// would, so the exports are reached only by name. TearDown closes the library before the members
// of the fixture are destroyed.
class KeyIssueApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server must be up first, since its port goes into the settings file that Load
        // writes.
        ASSERT_TRUE(server.Start());
        Load(server.Port());
    }
    void TearDown() override
    {
        if (lib) dlclose(lib);
        server.Stop();
    }
    // Can be called again within a test to point the library at another port; the handle from
    // before is closed first, so function pointers taken from it are no longer valid.
    void Load(int port)
    {
        if (lib) dlclose(lib);
        // The counter gives each load a new file name. copy_file fails on an existing target, and
        // dlopen on a file that is still loaded would return the same module.
        const std::string copy = dir / ("KEYISSUEAPI" + std::to_string(++loads) + ".so");
        std::filesystem::copy_file(BinDir() + "/SecuritySolution/CUS_01/KEYISSUEAPI.so", copy);
        // ReadServer looks for this name in the directory of the loaded copy, so it has to lie
        // beside it.
        dir.File("KeyIssueApi.ini", "[KeyIssueServer]\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n");
        lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
    }
    template <class Fn> Fn Api(const char* name)
    {
        auto fn = reinterpret_cast<Fn>(dlsym(lib, name));
        // A missing export is only recorded as a failure here; the null pointer is still returned
        // to the test.
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    support::TempDir dir{"mp_keyissue"};
    KeyServerStub server;
    void* lib = nullptr;
    int loads = 0;
    // Filled with 'x' so that a test can see whether an export wrote anything.
    std::vector<char> out = std::vector<char>(KEYISSUE_OUT_SIZE, 'x');
};

} // namespace

// Runs the reply handling through one export, since the POST exports with an output share it in
// PostOne. The rows cover each result of the envelope and of the member lookup, and both sides of
// the size limit: 40959 bytes fit with their terminating zero, 40960 do not.
TEST_F(KeyIssueApiTest, EnvelopeTableForGetMacData)
{
    auto getMacData = Api<KeyIssueMacFn>("getMacData");
    // text is the expected output; null on a row with result 0 means that only the result code is
    // checked.
    struct Case {
        const char* what;
        int status;
        std::string body;
        int rc;
        const char* text;
    } cases[] = {
        {"ok", 200, KeyServerStub::Envelope("0", "{\"macData\":\"A1B2\"}"), 0, "A1B2"},
        {"lower-case member", 200, KeyServerStub::Envelope("0", "{\"macdata\":\"C3\"}"), 0, "C3"},
        {"empty member", 200, KeyServerStub::Envelope("0", "{\"macData\":\"\"}"), -17, nullptr},
        {"member not a text", 200, KeyServerStub::Envelope("0", "{\"macData\":5}"), -4, nullptr},
        {"member missing", 200, KeyServerStub::Envelope("0", "{\"other\":\"1\"}"), -4, nullptr},
        {"status 1", 200, KeyServerStub::Envelope("1", "{\"macData\":\"A1\"}"), -5, nullptr},
        {"status 2", 200, KeyServerStub::Envelope("2", ""), -18, nullptr},
        {"status 3", 200, KeyServerStub::Envelope("3", ""), -2, nullptr},
        {"status a number", 200, "{\"status\":0,\"payload\":{\"macData\":\"A1\"}}", -2, nullptr},
        {"no payload", 200, KeyServerStub::Envelope("0", ""), -2, nullptr},
        {"HTTP 500", 500, KeyServerStub::Envelope("0", "{\"macData\":\"A1\"}"), -2, nullptr},
        {"not JSON", 200, "<html>", -2, nullptr},
        {"member of 40960 bytes", 200,
         KeyServerStub::Envelope("0", "{\"macData\":\"" + std::string(40960, 'F') + "\"}"), -2, nullptr},
        {"member of 40959 bytes", 200,
         KeyServerStub::Envelope("0", "{\"macData\":\"" + std::string(40959, 'F') + "\"}"), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Script("/getMacData", c.status, c.body);
        // Refilled for each row, because a successful one leaves its text behind: after "A1B2" the
        // check for an untouched buffer would fail on 'A'.
        std::fill(out.begin(), out.end(), 'x');
        EXPECT_EQ(getMacData("CHIP", "PLAIN", "RND", out.data()), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(out[0], 'x');   // nothing written
        } else if (c.text) {
            EXPECT_STREQ(out.data(), c.text);
        }
    }
}

TEST_F(KeyIssueApiTest, RequestsCarrySortedMembersAsGiven)
{
    server.Script("/getEncryptFileData", 200, KeyServerStub::Envelope("0", "{\"cipherText\":\"99\"}"));
    // The quote in the plain text shows that values are escaped in the JSON body, and the empty
    // prefix that an empty member is still sent.
    ASSERT_EQ(Api<KeyIssueEncryptFn>("getEncryptFileData")("C1", "P\"1", "R1", "", out.data()), 0);
    EXPECT_STREQ(out.data(), "99");
    server.Script("/getParentCardInfo", 200,
                  KeyServerStub::Envelope("0", "{\"cardName\":\"Card A\",\"releaseId\":\"R-7\"}"));
    std::vector<char> id(KEYISSUE_OUT_SIZE);
    ASSERT_EQ(Api<KeyIssueGetParentCardInfoFn>("getParentCardInfo")(out.data(), id.data()), 0);
    EXPECT_STREQ(out.data(), "Card A");
    EXPECT_STREQ(id.data(), "R-7");
    // The two requests are expected in the order of the calls, the POST first.
    const auto hits = server.Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].method, "POST");
    EXPECT_EQ(hits[0].path, "/getEncryptFileData");
    EXPECT_EQ(hits[0].contentType, "application/json");
    // random was passed before prefix, yet prefix comes first here because the body is sorted by
    // name.
    EXPECT_EQ(hits[0].body, "{\"chipId\":\"C1\",\"plainText\":\"P\\\"1\",\"prefix\":\"\",\"random\":\"R1\"}");
    EXPECT_EQ(hits[1].method, "GET");
    EXPECT_EQ(hits[1].path, "/getParentCardInfo");
    EXPECT_TRUE(hits[1].body.empty());
}

// Guards the tables of names and codes in the exports: a swapped path, reply member or empty code
// shows up as a failing row.
TEST_F(KeyIssueApiTest, EveryExportItsPathMemberAndEmptyCode)
{
    using Chip = KeyIssueChipFn;
    struct Case {
        const char* name;
        const char* member;
        int emptyCode;
    } cases[] = {
        {"getRootExternalAuthKey", "rootExternalAuthKeyData", -9},
        {"getRootInternalAuthKey", "rootInternalAuthKeyData", -10},
        {"getRootTransferKey", "rootTransferKeyData", -11},
        {"getSubExternalAuthKey", "subExternalAuthKeyData", -12},
        {"getSubInternalAuthKey", "subInternalAuthKeyData", -13},
        {"getSubTransferKey", "subTransferKeyData", -14},
        {"getUpdateScpKey", "updateScpKeyData", -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each export's path is its own name after a slash, so the table needs no column for it.
        const std::string path = std::string("/") + c.name;
        server.Script(path, 200, KeyServerStub::Envelope("0", std::string("{\"") + c.member + "\":\"K1\"}"));
        ASSERT_EQ(Api<Chip>(c.name)("CID", out.data()), 0);
        EXPECT_STREQ(out.data(), "K1");
        // The same path is scripted again with an empty member, which must give the export's own
        // code instead of 0.
        server.Script(path, 200, KeyServerStub::Envelope("0", std::string("{\"") + c.member + "\":\"\"}"));
        EXPECT_EQ(Api<Chip>(c.name)("CID", out.data()), c.emptyCode);
        // Looks at the latest request only, as the list of hits grows with each call in the loop.
        EXPECT_EQ(server.Hits().back().body, "{\"chipId\":\"CID\"}");
    }
    struct Scp {
        const char* name;
        const char* member;
    } scps[] = {{"getDefaultScpAuth", "defaultScpAuthData"}, {"getDiversifyScpAuth", "diversifyScpAuthData"}};
    for (const Scp& c : scps) {
        SCOPED_TRACE(c.name);
        server.Script(std::string("/") + c.name, 200, KeyServerStub::Envelope("0", std::string("{\"") + c.member + "\":\"\"}"));
        EXPECT_EQ(Api<KeyIssueScpFn>(c.name)("C", "H", "I", out.data()), -7);
        EXPECT_EQ(server.Hits().back().body, "{\"chipId\":\"C\",\"hostRandom\":\"H\",\"initOutData\":\"I\"}");
    }
    server.Script("/getDecryptFileData", 200, KeyServerStub::Envelope("0", "{\"plainText\":\"\"}"));
    EXPECT_EQ(Api<KeyIssueDecryptFn>("getDecryptFileData")("C", "X", out.data()), -16);
    server.Script("/getEncryptFileData", 200, KeyServerStub::Envelope("0", "{\"cipherText\":\"\"}"));
    EXPECT_EQ(Api<KeyIssueEncryptFn>("getEncryptFileData")("C", "P", "R", "F", out.data()), -15);
}

// The envelope says "0" in each row, so the result depends on verifyResult alone. "00" and the
// empty text make sure that the comparison is exact and not numeric.
TEST_F(KeyIssueApiTest, VerifyPinWantsExactlyZero)
{
    auto verifyPIN = Api<KeyIssueVerifyPINFn>("verifyPIN");
    struct Case {
        const char* result;
        int rc;
    } cases[] = {{"0", 0}, {"00", -6}, {"", -6}, {"1", -6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        server.Script("/verifyPIN", 200, KeyServerStub::Envelope("0", std::string("{\"verifyResult\":\"") + c.result + "\"}"));
        EXPECT_EQ(verifyPIN("123456"), c.rc);
    }
    EXPECT_EQ(server.Hits().back().body, "{\"PIN\":\"123456\"}");
}

TEST_F(KeyIssueApiTest, NoServerListening)
{
    // Read while the server still runs, then written into a new settings file after it has
    // stopped, so the library gets a port where the stub no longer listens.
    const int port = server.Port();
    server.Stop();
    Load(port);
    EXPECT_EQ(Api<KeyIssueVerifyPINFn>("verifyPIN")("1"), -1);
    // One buffer can serve for both outputs here, because a failed call writes to neither.
    EXPECT_EQ(Api<KeyIssueGetParentCardInfoFn>("getParentCardInfo")(out.data(), out.data()), -1);
}

// Calls the function directly, without the library or a server. The names are given out of order,
// and "PIN" must come first since capitals precede small letters in byte order.
TEST(KeyIssueCall, BodyIsSortedByByteOrder)
{
    EXPECT_EQ(keyissue::BuildRequestBody({{"random", "r"}, {"PIN", "p"}, {"chipId", "c"}, {"hostRandom", "h"}}),
              "{\"PIN\":\"p\",\"chipId\":\"c\",\"hostRandom\":\"h\",\"random\":\"r\"}");
}
