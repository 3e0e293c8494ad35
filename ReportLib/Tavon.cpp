// Tavon: the customer report plug-in. The main program loads it from its
// ReportLib folder after a run and hands it the JSON report and the text of
// ReportConfig.json; the plug-in writes the customer's CSV file.
#include "CTavonCsv.h"
#include "common/abi/CustomReportApi.h"

extern "C" __attribute__((visibility("default"))) int QJ_CreateCustomReport(const char* reportJsonPath,
                                                                            const char* configJsonText)
{
    return CTavonCsv::Create(reportJsonPath, configJsonText);
}
