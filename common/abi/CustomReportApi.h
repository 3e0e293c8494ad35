// The customer report plug-in: a library in the program's ReportLib folder,
// named by the member CustomName of ReportLib/ReportConfig.json, loaded for
// one call when a task's JSON report has been written.
//
//   int QJ_CreateCustomReport(const char* reportJsonPath, const char* configJsonText)
//
// reportJsonPath: full path of the JSON report file just written;
// configJsonText: the whole text of ReportConfig.json, zero-terminated.
// 0 when the report was made; any other value is the plug-in's failure code.
#pragma once

extern "C" {
typedef int (*QJ_CreateCustomReportFn)(const char* reportJsonPath, const char* configJsonText);
}

#define QJ_CUSTOM_REPORT_ENTRY "QJ_CreateCustomReport"
