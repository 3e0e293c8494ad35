/*
 * Turns a partition table in text form into consecutive 16-byte records for the request's target.
 * LoadPartitionCsv only opens the file; LoadPartitionCsvStream does the parsing for both entry
 * points, and a missing target still lets the lines be checked and logged.
 */
#include "PartitionCsv.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"
#include "common/platform/LeBytes.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {
void Log(ParseRequest& request, int level, const char* fmt, int value = 0)
{
    if (request.log) request.log->PrintLog(level, fmt, value);
}
} // namespace

int LoadPartitionCsv(ParseRequest& request, const char* path)
{
    std::ifstream in(path ? path : "");
    if (!path || !in) {
        if (request.log) request.log->PrintLog(LOG_ERROR, "Open CSV File Failed");
        return rcode::kFailed;
    }
    return LoadPartitionCsvStream(request, in);
}

int LoadPartitionCsvStream(ParseRequest& request, std::istream& in)
{
    uint64_t address = 0;
    int lineNo = 0;
    bool noDefault = false;
    int rc = rcode::kOk;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        std::replace(line.begin(), line.end(), ';', ',');
        int a = 0, b = 0, c = 0;
        unsigned d = 0;
        const int n = std::sscanf(line.c_str(), "%d,%d,%d,0x%X,", &a, &b, &c, &d);
        // sscanf counts the converted fields. "0;64;1;0x0" gives 4, while "0;64;1" gives 3 and
        // takes 0xFF as its default. Anything lower, an empty line included, ends the import.
        if (n == 3) {
            d = 0xFF;
            noDefault = true;
        } else if (n != 4) {
            Log(request, LOG_ERROR, "Get Partitions Information From CSV Failed, Line%d Parser Error", lineNo);
            rc = rcode::kFailed;
            break;
        }
        uint8_t record[16];
        Put32(record, uint32_t(a));
        Put32(record + 4, uint32_t(b));
        Put32(record + 8, uint32_t(c));
        Put32(record + 12, d);
        if (request.target) request.target->Write(address, record, sizeof record);
        address += sizeof record;
    }
    // One warning covers the whole import, however many lines lacked the value.
    if (noDefault && request.log) request.log->PrintLog(LOG_WARNING, "Can't find default value, use 0xFF instead");
    return rc;
}
