// webstub: the demo's stand-in for the generator plug-ins' services on
// 127.0.0.1, with fixed answers: the web-key services over HTTPS on 18443,
// the MAC service over HTTP on 18080 (a new MAC per query) and the upload
// sink on 18018. It prints the certificate file to trust (SSL_CERT_FILE)
// and ends on standard input's end. The demo INIs of SnPlugQrw and SnPlugZv
// point here.
#include "WebServiceStub.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    stubs::WebServiceStub keys(true);
    stubs::WebServiceStub macs(false);
    stubs::TcpSink uploads;
    if (!keys.Start(18443) || !macs.Start(18080) || !uploads.Start(18018)) {
        std::fprintf(stderr, "webstub: cannot listen on 127.0.0.1 ports 18443, 18080, 18018\n");
        return 1;
    }
    keys.Script("/api/Account/CreateToken", 200, R"({"Success":true,"Result":"DEMO-TOKEN"})");
    keys.Script("/OSS/TmpFixs/IsOssCanConnect", 200, "1");
    keys.Script("/api/services/app/AtBind/SnKeysIsComplete", 200, R"({"Success":true})");
    for (int i = 1; i <= 1000; ++i) {
        char burn[256], key[32], mac[32];
        std::snprintf(burn, sizeof burn,
                      R"({"Success":true,"Result":[{"KeyType":"DEMO","HashCode":"0","KeyName":"demo%04d","IsFirstMac":false,"TagName":"demo","SnCodeNo":%d}]})",
                      i, i);
        std::snprintf(key, sizeof key, "DEMO-KEY-%04d", i);
        std::snprintf(mac, sizeof mac, "\"0011223344%06X\"", i);
        keys.Script("/api/services/app/AtBind/GetBurnData", 200, burn);
        keys.Script("/Attachments/DownloadKeyFile", 200, key);
        macs.Script("/mac", 200, mac);
    }
    std::printf("SSL_CERT_FILE=%s\n", keys.CertFile().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    return 0;
}
