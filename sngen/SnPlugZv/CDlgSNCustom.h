// SnPlugZv's settings object: the settings of SCS_SN_WQZMAC_001.ini (read at
// every pre-load), the list of queries of the run and the upload of each
// chip's production record.
#pragma once

#include "common/CLogFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CZvWindow;

class CDlgSNCustom {
public:
    CDlgSNCustom();
    ~CDlgSNCustom();

    // "<program folder>/sngen/SCS_SN_WQZMAC_001.ini".
    static std::string CfgFile();
    // The texts copied into the record, in its order.
    static const std::vector<std::string>& RecordKeys();

    int CreateWindow(void* parent, int* width, int* height);
    int ShowWindow(int show);

    void PreLoad();
    int Query(uint32_t index, uint8_t* buffer, int* size);
    void TellResult(uint32_t index, int result);

    struct Entry {
        uint32_t index = 0;
        std::string queryTime, mac;
        uint64_t answerTime = 0;
    };
    // The production record; mask: "Token" shown as asterisks, for the log.
    std::string Record(const Entry& entry, bool pass, bool mask) const;

private:
    // The record {1, MACSNAddr, MACSNLen, MAC} into the host's buffer: its
    // length, or -2 with the size needed.
    int WriteRecord(const std::string& mac, uint8_t* buffer, int* size) const;
    void WriteCache(const std::string& record, uint32_t index);

    CZvWindow* m_window = nullptr;
    CLogFile m_log;
    std::string m_url, m_uploadAddr, m_workOrder, m_cachePath;
    int m_uploadPort = 1018;
    uint64_t m_macAddr = 0;
    uint32_t m_macLen = 16;
    std::map<std::string, std::string> m_texts;
    std::vector<Entry> m_queries;
    bool m_pendingRegrow = false;   // the last query's record did not fit the host's buffer
};
