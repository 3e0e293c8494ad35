// The adapter serial numbers of the connected sites appended to a workbook of
// the operator's: for each serial number the first row (from the second row
// on) whose columns D and E are both empty gets the date in B, the adapter
// model in D and the serial number in E. The workbook is saved through a
// temporary file, so a failure never leaves it half written.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct SITEINFO;

class AdapterSerialExport {
public:
    static constexpr const char* kOpenFailed = "打开excel表格失败";
    static constexpr const char* kNoSheet = "当前excel未找到Sheet1";
    static constexpr const char* kSaveFailed = "保存excel表格失败";

    // "%016llX" of every adapter entry of every site, in order, leaving out
    // entries whose serial number is all ones; duplicates stay.
    static std::vector<std::string> SerialNumbers(const std::vector<const SITEINFO*>& sites);
    // "year/month/day"; each part 0 without a local time.
    static std::string DateText(const std::tm* local);
    // Writes the rows and saves; 1 when every serial number was written, 0
    // otherwise. Each failure is told once through tell.
    static int Write(const std::string& path, const std::string& date, const std::string& model,
                     const std::vector<std::string>& serials, const std::function<void(const std::string&)>& tell);
};
