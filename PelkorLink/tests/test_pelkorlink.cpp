// PelkorLink loaded as the main program loads it (a copy of the built
// library in a folder of the test's own, with its PelkorLink.ini) against
// the SOAP stub: the calls it makes, how replies fill the output record
// and the error text, and what reaches its daily log.
#include "support/TempDir.h"
#include "stubs/SoapStub.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using GetRecordFn = int (*)(const char*, char*, char*);
using ReportResultFn = int (*)(const char*, char*);

// One loaded copy of the library in a folder of its own. The settings are read while the library
// loads, so the ini file has to be written before dlopen, and the copy must be called
// PelkorLink.so, or the library would ignore its folder. The destructor closes the module before
// dir, as a member, is destroyed.
struct Link {
    // ini: the text of PelkorLink.ini beside the copy; null: no settings file.
    explicit Link(const char* ini)
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        std::filesystem::copy_file(std::string(bin ? bin : ".") + "/thirdparty/pelkor/PelkorLink.so",
                                   dir / "PelkorLink.so");
        if (ini) dir.File("PelkorLink.ini", ini);
        module = dlopen((dir / "PelkorLink.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // After a failed load both function pointers stay null, which the tests assert before
        // calling them.
        if (!module) return;
        getRecord = reinterpret_cast<GetRecordFn>(dlsym(module, "GETRECORD"));
        reportResult = reinterpret_cast<ReportResultFn>(dlsym(module, "REPORTRESULT"));
    }
    ~Link()
    {
        if (module) dlclose(module);
    }
    std::string Log(const std::string& folder) const
    {
        std::string all;
        // Looks at the folder itself, not below it. The iterator throws when the folder is
        // missing, so a test that expects a log fails clearly.
        for (auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".txt") all += support::ReadFile(e.path().string());
        return all;
    }
    support::TempDir dir{"pelkor"};
    void* module = nullptr;
    GetRecordFn getRecord = nullptr;
    ReportResultFn reportResult = nullptr;
};

// The namespace ends in a slash because the library joins it and the method name directly to form
// the SOAPAction.
std::string Ini(const SoapStub& stub, int level = 0)
{
    return "[WebURL]\nURL=" + stub.Url() + "\nNameSpace=http://mes.example/\n[Log]\nlevel=" + std::to_string(level) + "\n";
}

// A request record: SN, programming type, operator, result character.
std::string Input(const std::string& sn, const std::string& type, const std::string& op, char result = '1')
{
    // Starts all zero, so each shorter field ends by itself. Every replace swaps equal lengths,
    // which keeps the later offsets in place; type and op must therefore fit their fields of 36
    // and 16 bytes. A result of '\0' stands for an empty field.
    std::string r(280, '\0');
    r.replace(0, std::min<size_t>(sn.size(), 64), sn.substr(0, 64));
    r.replace(64, type.size(), type);
    r.replace(100, op.size(), op);
    r[116] = result;
    return r;
}

// Asks for the name in the same way as the library does, so the two can be compared.
std::string Host()
{
    char h[260] = {};
    gethostname(h, sizeof h - 1);
    return h;
}

} // namespace

TEST(PelkorLink, GetRecordFillsTheOutputFromTheReply)
{
    SoapStub stub;
    ASSERT_TRUE(stub.Start());
    Link link(Ini(stub, 1).c_str());
    ASSERT_NE(link.getRecord, nullptr);
    stub.Answer("GetProgramData", "[0]a|1234ABCD|x");
    char out[328] = {}, err[256] = {};
    // The serial number holds the characters that XML has to escape, which shows whether they
    // survive the trip.
    const std::string in = Input("SN<&>\"1'", "T1", "op");
    ASSERT_EQ(link.getRecord(in.data(), out, err), 1) << err;
    EXPECT_STREQ(out, "a");
    // The checksum fills all of its 8 bytes and has no closing zero, so it is compared by length
    // and not as a C string.
    EXPECT_EQ(std::string(out + 64, 8), "1234ABCD");
    EXPECT_STREQ(out + 72, "x");

    const auto req = stub.Requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].path, "/Service.asmx");
    EXPECT_EQ(req[0].soapAction, "\"http://mes.example/GetProgramData\"");
    EXPECT_EQ(req[0].method, "GetProgramData");
    // Escaped on the way out, read back whole by the service.
    const std::vector<std::pair<std::string, std::string>> params = {
        {"sSNorMoid", "SN<&>\"1'"}, {"sProgramTypeName", "T1"}, {"sOperatorID", "op"}, {"sResourceName", Host()}};
    EXPECT_EQ(req[0].params, params);
    EXPECT_NE(req[0].body.find("<GetProgramData xmlns=\"http://mes.example/\">"), std::string::npos) << req[0].body;
    // Level 1 logs every line into the log folder.
    EXPECT_NE(link.Log(link.dir / "log").find("strReruenValues:[0]a|1234ABCD|x"), std::string::npos);
}

TEST(PelkorLink, RepliesAndTheirErrors)
{
    SoapStub stub;
    ASSERT_TRUE(stub.Start());
    Link link(Ini(stub).c_str());
    ASSERT_NE(link.getRecord, nullptr);
    const std::string in = Input("SN1", "T1", "op");
    // Each row is a reply with the return value and texts it must lead to. In the long good reply,
    // 384 characters are cut to 359 first; 84 go to the mark, the name, the checksum and the bars,
    // so 275 remain for the product and its place still cuts them to 256. The long error goes from
    // 403 to 359, loses its mark and ends as 255.
    struct Case {
        std::string reply;
        int result;
        std::string name, checksum, product, error;
    } cases[] = {
        {"[0]a", 0, "", "", "", "返回数据错误，没有找到对应校验码信息"},
        {"[1]e", 0, "", "", "", "e"},
        {"[0]", 0, "", "", "", "返回数据错误，没有找到对应校验码信息"},
        {"[0]p|CS", 1, "p", "CS", "", ""},
        {"[0]|", 1, "", "", "", ""},
        {"ab", 0, "", "", "", "调用WEB SERVICE失败，网络可能异常"},
        // Texts longer than their places are cut to them.
        {"[0]" + std::string(70, 'n') + "|123456789|" + std::string(300, 'p'), 1, std::string(64, 'n'), "12345678",
         std::string(256, 'p'), ""},
        {"[9]" + std::string(400, 'e'), 0, "", "", "", std::string(255, 'e')},
    };
    for (const Case& c : cases) {
        stub.Answer("GetProgramData", c.reply);
        char out[329] = {}, err[257] = {};
        // Guard bytes just behind the 328-byte record and the 256-byte error buffer; they change
        // if the library writes too far.
        out[328] = 0x7F;
        err[256] = 0x7F;
        // Filling with a letter instead of zeros proves that the library closes the error text
        // itself.
        std::memset(err, 'Z', 256);
        EXPECT_EQ(link.getRecord(in.data(), out, err), c.result) << c.reply;
        EXPECT_EQ(std::string(out, strnlen(out, 64)), c.name) << c.reply;
        EXPECT_EQ(std::string(out + 64, strnlen(out + 64, 8)), c.checksum) << c.reply;
        EXPECT_EQ(std::string(out + 72, strnlen(out + 72, 256)), c.product) << c.reply;
        EXPECT_EQ(out[328], 0x7F) << c.reply;
        EXPECT_EQ(err[256], 0x7F) << c.reply;
        // On success the error buffer is left untouched and still holds the fill without a zero,
        // so it cannot be read as a string.
        if (c.result == 0) {
            EXPECT_EQ(std::string(err), c.error) << c.reply;
        }
    }
}

TEST(PelkorLink, ReportResultAndTransportFailures)
{
    SoapStub stub;
    ASSERT_TRUE(stub.Start());
    Link link(Ini(stub).c_str());
    ASSERT_NE(link.reportResult, nullptr);
    char err[256] = {};
    stub.Answer("SubmitProgramData", "[0]ok");
    // The character '0' is a filled field and passes the check for empty values; only a zero byte
    // counts as empty.
    EXPECT_EQ(link.reportResult(Input("SN1", "T1", "op", '0').data(), err), 1);
    auto req = stub.Requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].method, "SubmitProgramData");
    ASSERT_EQ(req[0].params.size(), 5u);
    // The result comes fifth, behind the four parameters that both calls share.
    EXPECT_EQ(req[0].params[4], (std::pair<std::string, std::string>{"ResultCode", "0"}));

    // A SOAP fault has no result: the network error.
    stub.AnswerRaw(500, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                        "<soap:Fault><faultstring>boom</faultstring></soap:Fault></soap:Body></soap:Envelope>");
    // ResultText refuses a fault, so the reply stays empty and is treated as shorter than the
    // mark.
    EXPECT_EQ(link.reportResult(Input("SN1", "T1", "op").data(), err), 0);
    EXPECT_STREQ(err, "调用WEB SERVICE失败，网络可能异常");

    // Nobody listening: the same error after its own always-logged line.
    stub.Stop();
    // With the stub stopped the connection itself fails, which adds a log line but leaves the
    // caller the same error text.
    EXPECT_EQ(link.reportResult(Input("SN1", "T1", "op").data(), err), 0);
    EXPECT_STREQ(err, "调用WEB SERVICE失败，网络可能异常");
    const std::string log = link.Log(link.dir / "log");
    EXPECT_NE(log.find("连接WEBSERVICE FAILED"), std::string::npos) << log;
    // Level 0: only the always-logged lines.
    EXPECT_EQ(log.find("strReruenValues"), std::string::npos) << log;
}

TEST(PelkorLink, RefusedBeforeAnyRequest)
{
    SoapStub stub;
    ASSERT_TRUE(stub.Start());
    {
        Link link(Ini(stub).c_str());
        ASSERT_NE(link.getRecord, nullptr);
        char out[328] = {}, err[256] = {};
        // An empty operator is enough for a refusal, although the other fields are filled.
        EXPECT_EQ(link.getRecord(Input("SN1", "T1", "").data(), out, err), 0);
        EXPECT_STREQ(err, "传入参数存在空值");
        EXPECT_EQ(link.reportResult(Input("SN1", "T1", "op", '\0').data(), err), 0);
        EXPECT_STREQ(err, "传入参数存在空值");
        // Null pointers are refused before any field is read, and no error text is written.
        EXPECT_EQ(link.getRecord(nullptr, out, err), 0);
        EXPECT_EQ(link.reportResult(Input("SN1", "T1", "op").data(), nullptr), 0);
    }
    {
        // No settings file: the address error, logged beside the library.
        Link link(nullptr);
        // The library loads even without settings; the missing address shows only when a call is
        // made.
        ASSERT_NE(link.getRecord, nullptr);
        char out[328] = {}, err[256] = {};
        EXPECT_EQ(link.getRecord(Input("SN1", "T1", "op").data(), out, err), 0);
        EXPECT_STREQ(err, "系统获得机器名或读取WEB地址失败");
        EXPECT_NE(link.Log(link.dir.str()).find("GETRECORD:系统获得机器名或读取WEB地址失败"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(link.dir / "log"));
    }
    // Holds for both blocks: the refused calls never reached the stub.
    EXPECT_TRUE(stub.Requests().empty());
}
