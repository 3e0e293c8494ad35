// The customer's CSV report: a header line of 18 column names, then one line
// per socket that carries an adapter, each field separated by a comma and
// every line ended by CR LF. A field is written as it is unless it holds a
// comma, a double quote, CR or LF; such a field is enclosed in double quotes
// with its quotes doubled, so that a stray comma in a chip name or a work
// order never shifts the columns behind it.
#pragma once

#include <json/json.h>

#include <string>

class CTavonCsv {
public:
    // Return codes of the plug-in's entry.
    static constexpr int kOk = 0;
    static constexpr int kNullArgument = -1;
    static constexpr int kBadConfig = -2;
    static constexpr int kReportOpen = -3;
    static constexpr int kNoMemory = -4;
    static constexpr int kBadReport = -5;
    static constexpr int kNoFolderInName = -6;
    static constexpr int kCreateFailed = -7;

    // The whole job: parses both texts, names the output file and writes it
    // through a temporary file in the same folder, renamed when complete, so
    // that a failure leaves no file at all.
    static int Create(const char* reportPath, const char* configText);

    // The output file name: the project's file name without ".pyj",
    // "_Report[", the report time with blanks, '/' and ':' as '-', "].", the
    // format. Empty when the project name has no folder part.
    static std::string OutputName(const std::string& projectName, const std::string& currentTime,
                                  const std::string& format);
    // The CSV text of a parsed report and configuration.
    static std::string Text(const Json::Value& report, const Json::Value& config);
    // One field as it goes into a line.
    static std::string Field(const std::string& text);

private:
    static std::string Str(const Json::Value& v);
    static unsigned Num(const Json::Value& v);
};
