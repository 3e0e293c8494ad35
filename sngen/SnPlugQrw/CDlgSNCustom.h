// SnPlugQrw's settings object: the account, password, batch number and
// start address, the web services of SCS_SN_QRW_001.ini, the token of the
// last login and the key fetched for each index until its result is told.
#pragma once

#include "plugkit/WebAnswers.h"

#include "common/CLogFile.h"
#include "common/abi/SNPlugApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CQrwWindow;

class CDlgSNCustom {
public:
    CDlgSNCustom();
    ~CDlgSNCustom();

    // "<program folder>/sngen/SCS_SN_QRW_001.ini".
    static std::string CfgFile();

    // The settings window as a child of parent (null: none); 1 made, 0 not.
    int CreateWindow(void* parent, int* width, int* height);
    int ShowWindow(int show);
    // Settings from the blob (a blob that cannot be read leaves them), then the controls.
    void InitCtrls(const uint8_t* blob, uint32_t length);
    // The controls into the settings and the blob; false when refused.
    bool ReadCtrls(std::vector<uint8_t>& blob);

    void PreLoad();
    int Query(uint32_t index, uint8_t* buffer, int* size);
    void TellResult(uint32_t index, int result);

    // The values the window shows.
    std::string account, password, batchNo;
    uint64_t startAddr = 0;

private:
    struct Fetched {
        BurnData burn;
        std::vector<uint8_t> key;
    };
    bool GetToken();
    void CheckOss();
    bool FetchKey(Fetched& out);
    void LogRequest(const std::string& url, const std::string& response, int ret);
    std::string TokenHeader() const;

    CQrwWindow* m_window = nullptr;
    CLogFile m_log;
    std::string m_factoryUrl, m_ossUrl, m_sysUrl, m_headerKey, m_token;
    int m_contentType = 0;
    int m_ossAvailable = 0;
    std::map<uint32_t, Fetched> m_fetched;
};
