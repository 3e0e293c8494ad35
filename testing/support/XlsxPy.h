// Workbook fixtures made and read back by openpyxl, an implementation of the
// xlsx format independent of ours. Each call runs one short python3 script.
#pragma once

#include <map>
#include <string>

namespace support {

// True when python3 with openpyxl can be run.
bool HaveOpenpyxl();

// Runs the body with `wb` a new workbook and `ws` its active sheet, then
// saves the workbook to the path. The body is Python, lines at the outer
// level. False when the script failed. The interpreter is the system's
// (/usr/bin/python3), the one the distribution's openpyxl serves.
bool MakeXlsx(const std::string& path, const std::string& body);

// Runs a Python script with the path as sys.argv[1] (for workbooks built
// part by part with zipfile, as Excel writes them: shared strings).
bool RunXlsxScript(const std::string& script, const std::string& path);

// Replaces (or adds) one part of the workbook's zip archive with the
// content given, keeping the other entries; false when that failed.
bool SetXlsxPart(const std::string& path, const std::string& part, const std::string& content);
// Several parts at once: part name -> content.
bool SetXlsxParts(const std::string& path, const std::map<std::string, std::string>& parts);

// The cells of the first worksheet of the workbook as openpyxl reads them,
// "B4" -> str(value), empty cells left out. Empty when it cannot be read.
std::map<std::string, std::string> ReadXlsx(const std::string& path);

} // namespace support
