// The plug-ins' HTTP(S) client against the web stub: headers, bodies with
// zero bytes, HTTPS trust and host name, time-outs and refused schemes.
#include "plugkit/CHttpClient.h"
#include "stubs/WebServiceStub.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Trust exactly one certificate file while it lives.
struct TrustOnly {
    // The variable belongs to the whole process and the destructor removes it instead of restoring
    // an older value, so two of these must not overlap.
    explicit TrustOnly(const std::string& cert) { ::setenv("SSL_CERT_FILE", cert.c_str(), 1); }
    ~TrustOnly() { ::unsetenv("SSL_CERT_FILE"); }
};

} // namespace

TEST(CHttpClient, DefaultOrGivenHeadersAndExactBytes)
{
    stubs::WebServiceStub stub(false);
    ASSERT_TRUE(stub.Start());
    // The explicit length of 9 keeps the bytes after the zero; without it the string would end at
    // "key".
    const std::string body("key\0bytes", 9);
    stub.Script("/k", 200, body);
    stub.Script("/t", 500, "text answer");

    std::string text;
    std::vector<uint8_t> bytes;
    CHttpClient http;
    ASSERT_EQ(http.Download(nullptr, "", "http://" + stub.HostPort() + "/k?a=1", text, bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), body);
    EXPECT_EQ(text, "key");   // the text of a piece stops at its zero byte
    // One zero byte at index 10 and a length above 1024 make the text differ from the bytes: the
    // first piece of 1024 adds 10 characters, the second its 476, so 486 in all against 1500
    // bytes.
    std::string big(1500, 'a');
    big[10] = '\0';
    stub.Script("/big", 200, big);
    ASSERT_EQ(http.Download(nullptr, "", "http://" + stub.HostPort() + "/big", text, bytes), 0);
    EXPECT_EQ(bytes.size(), 1500u);
    EXPECT_EQ(text, std::string(10, 'a') + std::string(1500 - 1024, 'a'));   // the next piece goes on
    // Any HTTP answer is a whole response.
    ASSERT_EQ(http.Request(nullptr, "", "GET", "http://" + stub.HostPort() + "/t", text), 0);
    EXPECT_EQ(text, "text answer");
    // Two header lines in one string, parted by CRLF but with none at the end.
    const std::string header = "Content-Type: application/json;charset=UTF-8\r\nToken:abc";
    ASSERT_EQ(http.Request(&header, "{\"a\":1}", "POST", "http://" + stub.HostPort() + "/t", text), 0);

    const auto hits = stub.Hits();
    // The requests were /k, /big, /t by GET and /t by POST, so index 3 below is the POST. The
    // count is asserted first because the indexing relies on it.
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].target, "/k?a=1");
    EXPECT_EQ(hits[0].headers.at("Accept"), "*,*/*");
    EXPECT_EQ(hits[0].headers.at("Accept-Language"), "zh-cn");
    EXPECT_EQ(hits[0].headers.at("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(hits[3].method, "POST");
    EXPECT_EQ(hits[3].body, "{\"a\":1}");
    EXPECT_EQ(hits[3].headers.at("Token"), "abc");
    EXPECT_EQ(hits[3].headers.at("Content-Type"), "application/json;charset=UTF-8");
    // Given headers replace the default set rather than add to it, so a default that was not
    // repeated is gone.
    EXPECT_EQ(hits[3].headers.count("Accept-Language"), 0u);
}

TEST(CHttpClient, RefusedSchemesAndPeersGiveOne)
{
    stubs::WebServiceStub stub(false);
    ASSERT_TRUE(stub.Start());
    // Starts non-empty so that the first refusal shows the text being cleared, not just left
    // empty.
    std::string text = "old";
    CHttpClient http;
    // Another scheme, a local file, no scheme, no host, and a port above 65535.
    for (const std::string& url : {"ftp://" + stub.HostPort() + "/x", std::string("file:///etc/passwd"),
                                   std::string("no url"), std::string("http:///x"), std::string("http://h:99999/")}) {
        EXPECT_EQ(http.Get(url, text), 1) << url;
        EXPECT_EQ(text, "");
    }
    // The ftp address names the running stub, so a client that ignored the scheme would have left
    // a hit here.
    EXPECT_TRUE(stub.Hits().empty());
    // A peer that no longer listens gives the same 1 as a refused address; only a time-out has a
    // code of its own.
    stub.Stop();
    EXPECT_EQ(http.Get("http://" + stub.HostPort() + "/gone", text), 1);
}

TEST(CHttpClient, SlowAnswerIsATimeOut)
{
    stubs::WebServiceStub stub(false);
    ASSERT_TRUE(stub.Start());
    // The delay of 600 is well beyond the client's 150 ms limit, while the limit of 1000 ms leaves
    // the connection ample time.
    stub.Script("/slow", 200, "late", 600);
    std::string text;
    CHttpClient quick(HttpTimeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(150)});
    EXPECT_EQ(quick.Get("http://" + stub.HostPort() + "/slow", text), 2);
    EXPECT_EQ(text, "");
}

TEST(CHttpClient, HttpsTrustsOnlyAVerifiedCertificateForTheHost)
{
    stubs::WebServiceStub stub(true);
    ASSERT_TRUE(stub.Start());
    stub.Script("/ok", 200, "secure");
    std::string text;
    CHttpClient http;
    {
        // Scoped so that the variable is removed before the next certificate is trusted.
        TrustOnly trust(stub.CertFile());
        ASSERT_EQ(http.Get("https://" + stub.HostPort() + "/ok", text), 0);
        EXPECT_EQ(text, "secure");
    }
    // A trusted certificate made for another host name.
    stubs::WebServiceStub named(true, "other.example");
    ASSERT_TRUE(named.Start());
    named.Script("/ok", 200, "secure");
    {
        // The server's own certificate is trusted here, which leaves the host name as the reason
        // for the refusal.
        TrustOnly trust(named.CertFile());
        EXPECT_EQ(http.Get("https://" + named.HostPort() + "/ok", text), 1);
        EXPECT_EQ(text, "");
    }
    // A certificate nobody trusts.
    support::TempDir dir("cert");
    // Made for the stub's address but not the certificate the stub presents, so trust is what
    // fails this time, not the name.
    ASSERT_TRUE(stubs::MakeSelfSignedCert("127.0.0.1", dir / "other.pem", dir / "other.key"));
    TrustOnly other(dir / "other.pem");
    EXPECT_EQ(http.Get("https://" + stub.HostPort() + "/ok", text), 1);
    // Only the first, accepted request arrived; the refused one was dropped before any HTTP was
    // sent.
    EXPECT_EQ(stub.HitsOf("/ok").size(), 1u);
}
