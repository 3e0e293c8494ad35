// The builder's five entry points over the one builder state of the
// library: one job at a time, on the caller's thread.
#include "CMakeDetail.h"

#define MMC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
CMakeDetail& Detail()
{
    static CMakeDetail detail;
    return detail;
}
} // namespace

MMC_EXPORT void QJ_SeteMMCLog(MmcLogCallback log, void* param) { Detail().SetLog(log, param); }
MMC_EXPORT void QJ_SeteMMCProgress(MmcProgressCallback progress, void* param) { Detail().SetProgress(progress, param); }
MMC_EXPORT void QJ_SetIProg(const MmcIProg* prog) { Detail().SetIProg(prog); }
MMC_EXPORT int QJ_SetChipInfo(const char* chipJson) { return Detail().SetChipInfo(chipJson); }
MMC_EXPORT int QJ_MMake(const char* jobJson, const char* imagePath) { return Detail().MakeMcard(jobJson, imagePath); }
