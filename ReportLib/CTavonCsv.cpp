/*
 * Turns a JSON programming report into a CSV table with one row per socket and stores it in the
 * folder that a JSON configuration names. Create runs the whole path: it parses both inputs,
 * derives the file name, builds the text in memory, writes a temporary file and renames it to the
 * target. Absent members do not stop the work: lookups go through Member and Element, which give
 * null, and Str and Num turn that into an empty string or 0.
 */
#include "CTavonCsv.h"

#include "common/JsonText.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The order is tied to the fields array in Text, and the count 18 is repeated in both of its
// loops; a new column has to be added in all these places.
const char* const kHeader[18] = {"MaterialNo",  "Total",        "PassCounter", "FailCounter",  "ProgrammerSN",
                                 "AdapterNo",   "AdapterSN",    "FileSoftwareVersion", "Checksum", "ChipName",
                                 "StartTime",   "StopTime",     "OperatorID",  "ProgSoftwareVersion", "WorkOrder",
                                 "CmdSequence", "ExtItem1",     "ExtItem2"};

// A member of an object, or null when the value is no object.
const Json::Value& Member(const Json::Value& v, const char* name)
{
    // Static, so that the returned reference outlives the call. Nested lookups can thus pass
    // through an absent level and end in null.
    static const Json::Value null;
    return v.isObject() ? v[name] : null;
}

const Json::Value& Element(const Json::Value& v, Json::ArrayIndex i)
{
    static const Json::Value null;
    return v.isArray() && i < v.size() ? v[i] : null;
}

void ReplaceAll(std::string& s, const std::string& what, const std::string& with)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
}

} // namespace

// Arrays, objects and null give an empty string; asString would throw on an array or object.
std::string CTavonCsv::Str(const Json::Value& v)
{
    if (v.isString() || v.isNumeric() || v.isBool()) return v.asString();
    return {};
}

// Strings, null and fractions count as 0, so a count written as "5" in quotes is not read. A
// positive value beyond 32 bits keeps its low 32 bits: 4294967301 gives 5.
unsigned CTavonCsv::Num(const Json::Value& v)
{
    if (v.isUInt()) return v.asUInt();
    if (v.isInt()) return unsigned(v.asInt());
    if (v.isUInt64() || v.isInt64()) return unsigned(v.asUInt64());
    return 0;
}

// Quotes a field only when it holds a comma, quote or line break, and doubles inner quotes: 5" x
// becomes "5"" x".
std::string CTavonCsv::Field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Project C:\p\a.pyj, time 1/2 10:20 and format csv give a_Report[1-2-10-20].csv. Every ".pyj" in
// the name is removed, not just the last. A project name without a folder separator gives an empty
// string, which Create reports as kNoFolderInName.
std::string CTavonCsv::OutputName(const std::string& projectName, const std::string& currentTime,
                                  const std::string& format)
{
    const size_t sep = projectName.find_last_of("\\/");
    if (sep == std::string::npos) return {};
    std::string name = projectName.substr(sep + 1);
    ReplaceAll(name, ".pyj", "");
    std::string time = currentTime;
    for (char& c : time)
        if (c == ' ' || c == '/' || c == ':') c = '-';
    return name + "_Report[" + time + "]." + format;
}

std::string CTavonCsv::Text(const Json::Value& report, const Json::Value& config)
{
    const Json::Value& cfg = Member(config, "Config");
    const std::string material = Str(Member(cfg, "MaterialNo")), fileVersion = Str(Member(cfg, "FileSoftwareVersion")),
                      oper = Str(Member(cfg, "OperatorID")), order = Str(Member(cfg, "WorkOrder")),
                      ext1 = Str(Member(cfg, "ExtItem1")), ext2 = Str(Member(cfg, "ExtItem2"));
    const Json::Value& basic = Member(report, "BasicInformation");
    const std::string adapter = Str(Member(basic, "Adapter")), sum = Str(Member(basic, "CheckSum")),
                      chip = Str(Member(basic, "ChipName")), start = Str(Member(basic, "TimeWhenLoad")),
                      stop = Str(Member(basic, "CurrentTime")), build = Str(Member(basic, "BuildVersion")),
                      sequence = Str(Member(basic, "CommandSequence"));

    std::string out;
    for (int i = 0; i < 18; ++i) {
        out += kHeader[i];
        if (i < 17) out += ',';
    }
    out += "\r\n";
    const Json::Value& sites = Member(Member(report, "OverallStatistics"), "SiteStatistics");
    // The array test is part of the loop condition, so a report without site statistics yields the
    // header line alone.
    for (Json::ArrayIndex s = 0; sites.isArray() && s < sites.size(); ++s) {
        const Json::Value& site = sites[s];
        const std::string siteSN = Str(Member(site, "SiteSN"));
        const Json::Value& skts = Member(site, "SKTStatistics");
        for (Json::ArrayIndex k = 0; skts.isArray() && k < skts.size(); ++k) {
            const Json::Value& skt = skts[k];
            // Only the first AdpInfo entry is looked at. Without one the serial number is empty,
            // which is not the marker below, so the socket still gets its row.
            const std::string adpSN = Str(Member(Element(Member(skt, "AdpInfo"), 0), "AdpSN"));
            // Sixteen F: the socket has no adapter.
            if (strcasecmp(adpSN.c_str(), "FFFFFFFFFFFFFFFF") == 0) continue;
            const unsigned pass = Num(Member(skt, "Pass")), fail = Num(Member(skt, "Fail"));
            // The values must follow the order of kHeader. Total is computed from pass and fail;
            // StartTime comes from TimeWhenLoad, StopTime from CurrentTime and ProgSoftwareVersion
            // from BuildVersion.
            const std::string fields[18] = {material,     std::to_string(pass + fail), std::to_string(pass),
                                            std::to_string(fail), siteSN, adpSN, adapter, fileVersion, sum, chip,
                                            start,        stop,  oper,  build, order, sequence, ext1, ext2};
            for (int i = 0; i < 18; ++i) {
                out += Field(fields[i]);
                if (i < 17) out += ',';
            }
            out += "\r\n";
        }
    }
    return out;
}

int CTavonCsv::Create(const char* reportPath, const char* configText)
{
    if (!reportPath || !configText) return kNullArgument;
    try {
        Json::Value config;
        if (!ParseJsonText(configText, std::char_traits<char>::length(configText), config)) return kBadConfig;

        std::ifstream in(reportPath, std::ios::binary);
        if (!in) return kReportOpen;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reaching the end of the file does not set bad(); a real read error does.
        if (in.bad()) return kReportOpen;
        Json::Value report;
        if (!ParseJsonText(text.data(), text.size(), report)) return kBadReport;

        const Json::Value& basic = Member(report, "BasicInformation");
        const std::string name = OutputName(Str(Member(basic, "ProjectName")), Str(Member(basic, "CurrentTime")),
                                            Str(Member(config, "DestFileFormat")));
        if (name.empty()) return kNoFolderInName;
        // The name is one file in the chosen folder, never a path of its own.
        if (name.find('/') != std::string::npos) return kCreateFailed;
        std::string folder = Str(Member(config, "DestSavePath"));
        for (char& c : folder)
            if (c == '\\') c = '/';
        const std::string target = folder + "/" + name;
        // The text is complete before the temporary file exists, so running out of memory while
        // building it leaves no file behind.
        const std::string csv = Text(report, config);

        // The temporary file lies in the target folder because rename cannot cross file systems.
        // The rename replaces an older report in one step, so a reader does not meet a
        // half-written one. mkstemp fills in the six X in place.
        std::string temp = folder + "/.tavon-XXXXXX";
        const int fd = mkstemp(temp.data());
        if (fd < 0) return kCreateFailed;
        size_t done = 0;
        while (done < csv.size()) {
            const ssize_t n = ::write(fd, csv.data() + done, csv.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        // The data is flushed to disk before the file gets its final name. mkstemp creates it
        // readable by its owner only, hence the change to 0644.
        const bool written = done == csv.size() && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
        // close stands first in the condition so that it runs even when writing failed; the rename
        // is tried only if all before it succeeded.
        if (::close(fd) != 0 || !written || std::rename(temp.c_str(), target.c_str()) != 0) {
            ::unlink(temp.c_str());
            return kCreateFailed;
        }
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}
