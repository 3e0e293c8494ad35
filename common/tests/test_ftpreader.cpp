// The FTP reader against the loopback FTP stub: the URL split, transfers to
// disk and into a sink with their progress, and the transfers it refuses
// (short, long, too large, data from another host).
#include "common/CFTPReader.h"
#include "stubs/FtpStub.h"
#include "support/LogTestUtil.h"

#include <gtest/gtest.h>

using namespace logtest;

namespace {
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

class FtpReaderTest : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        fs::create_directories(tmp.path / "server");
        fs::create_directories(tmp.path / "local");
        ASSERT_TRUE(stub.Start((tmp.path / "server").string(), "line", "pw"));
    }
    void TearDown() override
    {
        stub.Stop();
        LogFixture::TearDown();
    }
    int Connect(CFTPReader& ftp)
    {
        FtpServerPara para;
        para.host = "127.0.0.1";
        para.user = "line";
        para.password = "pw";
        para.port = stub.Port();
        CString error;
        ftp.SetTimeout(2);
        return ftp.FTPConnect(para, error);
    }
    bool Logged(const std::string& text) { return sink.Has(text); }
    void ClearSink() { sink.Clear(); }
    LogCapture sink;
    FtpStub stub;
};
} // namespace

TEST_F(FtpReaderTest, UrlSplitTable)
{
    struct Case {
        const char* url;
        int rc;
        const char *host, *user, *password, *path;
        int port;
    } cases[] = {
        {"ftp://line:pw@127.0.0.1:2121/dir/a.pyj", 0, "127.0.0.1", "line", "pw", "/dir/a.pyj", 2121},
        {"ftp://u:p@host:21/x.pyj", 0, "host", "u", "p", "/x.pyj", 21},
        {"FTP://u:p@host:21/x.pyj", -1, "", "", "", "", 0},   // the scheme is taken in small letters only
        {"Ftp://u:p@host:21/x.pyj", -1, "", "", "", "", 0},
        {"ftp://u:p@host/x.pyj", -1, "", "", "", "", 0},      // no port
        {"ftp://u:p@host:21", -1, "", "", "", "", 0},         // no path
        {"ftp://u:p@host:2x/x.pyj", -1, "", "", "", "", 0},
        {"ftp://u:p@host:70000/x.pyj", -1, "", "", "", "", 0},
        {"ftp://up@host:21/x.pyj", -1, "", "", "", "", 0},    // no password part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CFTPReader ftp;
        FtpServerPara para;
        CString path;
        ClearSink();
        ASSERT_EQ(ftp.GetFtpPara(c.url, para, path), c.rc);
        if (c.rc != 0) {
            EXPECT_TRUE(Logged("GetFtpPara Error: it is not a valid ftp url"));
            continue;
        }
        EXPECT_EQ(para.host, c.host);
        EXPECT_EQ(para.user, c.user);
        EXPECT_EQ(para.password, c.password);
        EXPECT_EQ(para.port, c.port);
        EXPECT_EQ(path, c.path);
    }
    // The refused URL is shown without its password.
    CFTPReader ftp;
    FtpServerPara para;
    CString path;
    ClearSink();
    EXPECT_EQ(ftp.GetFtpPara("ftp://u:secret@host/x.pyj", para, path), -1);
    EXPECT_TRUE(Logged("GetFtpPara Error: URL=ftp://u:****@host/x.pyj"));
    EXPECT_FALSE(Logged("secret"));
}

// Whole chunks of 32768 bytes: the progress is reported before each one.
TEST_F(FtpReaderTest, FilesArriveWholeOnDiskAndInTheSinkWithTheirProgress)
{
    for (size_t size : {size_t(0), size_t(100), size_t(32768), size_t(32769), size_t(70000)}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        WriteFile((tmp.path / "server" / "a.pyj").string(), bytes);
        CFTPReader ftp;
        ASSERT_EQ(Connect(ftp), 0);

        ClearSink();
        std::string got;
        ASSERT_EQ(ftp.ReadFileToSink("/a.pyj", [&](const uint8_t* p, size_t n) {
            got.append(reinterpret_cast<const char*>(p), n);
            return true;
        }),
                  0);
        EXPECT_EQ(got, bytes);
        std::vector<std::pair<uint32_t, uint32_t>> want;
        for (size_t at = 0; at < size; at += CFTPReader::kChunkSize) want.emplace_back(uint32_t(at), uint32_t(size));
        EXPECT_EQ(sink.progress, want);
        EXPECT_TRUE(Logged("File Path: /a.pyj"));
        EXPECT_TRUE(Logged("Download file from FTP server successfully"));

        // The same connection fetches it again, to disk, over an older copy.
        WriteFile((tmp.path / "local" / "a.pyj").string(), "older");
        ASSERT_EQ(ftp.GetFile("/a.pyj", (tmp.path / "local").c_str()), 0);
        EXPECT_EQ(ReadFile((tmp.path / "local" / "a.pyj").string()), bytes);
        EXPECT_EQ(ftp.FTPClose(), 0);
    }
    for (auto& e : fs::directory_iterator(tmp.path / "local")) EXPECT_EQ(e.path().filename(), "a.pyj");
    // Active mode: the server was told where to connect.
    bool port = false;
    for (const std::string& c : stub.Commands()) port = port || c.rfind("PORT 127,0,0,1,", 0) == 0;
    EXPECT_TRUE(port);
}

// Each refused transfer fails with the reader's code and leaves the local
// copy as it was, without a partial file.
TEST_F(FtpReaderTest, RefusedTransfers)
{
    WriteFile((tmp.path / "server" / "a.pyj").string(), Pattern(5000));
    struct Case {
        const char* name;
        const char* remote;
        int64_t announced;        // SIZE reply; negative: the real size
        const char* source;       // where the server's data connection comes from
        const char* line;
        bool retrieved;           // whether RETR was sent at all
    } cases[] = {
        {"short transfer", "/a.pyj", 5010, "127.0.0.1", "FTP Error: Received 5000 Of 5010 Bytes", true},
        {"longer than announced", "/a.pyj", 4990, "127.0.0.1", "The File Is Longer Than Its Size Of 4990 Bytes",
         true},
        {"larger than 4 GiB", "/a.pyj", int64_t(CFTPReader::kMaxFileSize) + 1, "127.0.0.1",
         "The File Of 4294967297 Bytes Is Larger Than 4 GiB", false},
        {"data from another host", "/a.pyj", -1, "127.0.0.2", "Data Connection From 127.0.0.2 Refused", true},
        {"missing file", "/none.pyj", -1, "127.0.0.1", "Get FTP File Failed (FindFile)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.SetAnnouncedSize(c.announced);
        stub.SetActiveSource(c.source);
        for (bool toDisk : {false, true}) {
            CFTPReader ftp;
            ASSERT_EQ(Connect(ftp), 0);
            ClearSink();
            const size_t before = stub.Commands().size();
            WriteFile((tmp.path / "local" / "a.pyj").string(), "older");
            std::vector<uint8_t> data{1};
            const int rc = toDisk ? ftp.GetFile(c.remote, (tmp.path / "local").c_str())
                                  : ftp.DownloadFile(c.remote, data);
            EXPECT_EQ(rc, -1);
            if (!toDisk) {
                EXPECT_TRUE(data.empty());
            }
            EXPECT_TRUE(Logged(c.line)) << c.line;
            EXPECT_FALSE(Logged("Download file from FTP server successfully"));
            EXPECT_EQ(ReadFile((tmp.path / "local" / "a.pyj").string()), "older");
            bool retr = false;
            const std::vector<std::string> commands = stub.Commands();
            for (size_t i = before; i < commands.size(); ++i) retr = retr || commands[i].rfind("RETR ", 0) == 0;
            EXPECT_EQ(retr, c.retrieved);
        }
    }
    for (auto& e : fs::directory_iterator(tmp.path / "local")) EXPECT_EQ(e.path().filename(), "a.pyj");
}
