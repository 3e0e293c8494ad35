// PelkorLink: the bridge between the main program's Pelkor MES connector
// and the customer's MES web service. GetRecord asks which project and
// checksum belong to a product; ReportResult submits a product's result.
// Settings (PelkorLink.ini beside the library: [WebURL] URL and NameSpace,
// [Log] level) and the computer name are read once at load.
//
// Records: input SN (0, 64 bytes), programming type (64, 36), operator
// (100, 16), result character (116, 1; ReportResult only), each text ending
// at its first zero or its field's end. GetRecord's output record (328
// bytes): project name (0, 64), checksum text (64, 8), product information
// (72, 256); a reply text longer than its place is cut to it. Error texts
// go into the caller's 256-byte buffer, cut to 255 characters.
#pragma once

#include "CSoapClient.h"
#include "CPelkorLog.h"

#include <string>

class CPelkorLink {
public:
    static constexpr size_t kRecordReplySize = 328;
    static constexpr size_t kErrorSize = 256;

    // Reads the settings of the library in folder (empty: none); the log
    // goes to folder/log when the settings file exists, else to folder.
    void Load(const std::string& folder, const std::string& computerName);

    int GetRecord(const char* input, char* output, char* error);
    int ReportResult(const char* input, char* error);

    const std::string& Url() const { return m_url; }

private:
    struct Fields {
        std::string sn, type, op, result;
    };
    static Fields ReadInput(const char* input, bool withResult);
    // Steps shared by both calls before the service is asked; 0 or the
    // failure already reported.
    bool CheckInput(const char* call, const Fields& f, bool withResult, char* error);
    static void SetError(char* error, const std::string& text);
    // Calls the service; true with what follows the "[0]" of a good reply,
    // false with the error text set and logged.
    bool CallService(const char* method, const CSoapClient::Params& params, char* error, std::string& rest);

    std::string m_url;
    std::string m_nameSpace = "http://tempuri.org/";
    std::string m_computer;
    CPelkorLog m_log;
};
