// The exports of HostLink.so, each a plain C name. They run on the MES
// program's thread and work on the library's one application object.
#include "CHostLinkApp.h"
#include "HostLinkApi.h"

#include <cstring>

// extern "C" keeps each name unmangled so that dlsym finds it as written, and default visibility
// keeps it exported even in a build that hides symbols.
#define HL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
CHostLinkApp& App()
{
    // Built on the first call that needs it, not when the library is loaded; the language runs
    // this initialisation once even if two threads arrive together. Every export reaches the same
    // object through here, so state left by one call is seen by the next.
    static CHostLinkApp app;
    return app;
}
CMesInfc& Mes() { return App().Mes(); }
} // namespace

// PrepareStart runs on the application object before the service start, so keep this order. The
// service's own result goes back unchanged, as in the other exports that only forward.
HL_EXPORT int __stdcall QJ_StartService(void)
{
    App().PrepareStart();
    std::fputs("[QJMES-OUTPUTMSG]Run Under RELEASE Mode==========\r\n", stderr);
    return Mes().MesStartService();
}

// Makes the same preparation as QJ_StartService but takes the NotConnect start and writes no mode
// line to stderr.
HL_EXPORT int __stdcall QJ_StartServiceSimple(void)
{
    App().PrepareStart();
    return Mes().MesStartServiceNotConnect();
}

HL_EXPORT int __stdcall QJ_StopService(void) { return Mes().MesStopService(); }

HL_EXPORT int __stdcall QJ_CheckService(void) { return Mes().MesCheckService(); }

HL_EXPORT int __stdcall QJ_LoadTaskDataToAutomatic(int taskType, const char* taskData)
{
    return Mes().MesLoadTaskDataToAutomatic(taskType, taskData);
}

HL_EXPORT int __stdcall QJ_LoadPartitionTable(const char* path) { return Mes().MesLoadPartitionTable(path); }

HL_EXPORT int __stdcall QJ_CreateProject(const char* text1, const char* text2, const char* text3, int value1,
                                          int value2)
{
    return Mes().MesCreateProject(text1, text2, text3, value1, value2);
}

HL_EXPORT int __stdcall QJ_CreateProjectByTemplate(const char* text1, const char* text2)
{
    return Mes().MesCreateProjectByTemplate(text1, text2);
}

HL_EXPORT int __stdcall QJ_LoadProject(const char* projectPath) { return Mes().MesLoadProject(projectPath); }

HL_EXPORT int __stdcall QJ_LoadProjectWithLot(const char* projectPath, const char* funcMode, int lotCount)
{
    return Mes().MesLoadProjectWithLot(projectPath, funcMode, lotCount);
}

HL_EXPORT int __stdcall QJ_SetProjectParameter(const char* name, const char* value)
{
    return Mes().MesSetProjectParameter(name, value);
}

HL_EXPORT int __stdcall QJ_LoadSNC(const char* sncPath, int reInitIndex, int startIndex, int totalNum,
                                    int programIndex)
{
    return Mes().MesLoadSNC(sncPath, reInitIndex, startIndex, totalNum, programIndex);
}

HL_EXPORT int __stdcall QJ_GetChecksum(unsigned long long* checksum) { return Mes().MesGetChecksum(checksum); }

HL_EXPORT int __stdcall QJ_GetProjectInfo_Json(char* buffer, int size, int* needed)
{
    return Mes().MesGetProjectInfo(buffer, size, needed);
}

HL_EXPORT int __stdcall QJ_GetChecksumExt_Json(char* buffer, int size)
{
    return Mes().MesGetChecksumExtJson(buffer, size);
}

HL_EXPORT int __stdcall QJ_StartProject(void) { return Mes().MesStartProject(); }

HL_EXPORT int __stdcall QJ_StopProject(void) { return Mes().MesStopProject(); }

HL_EXPORT int __stdcall QJ_GetResult(char* buffer, int size) { return Mes().MesGetResult(buffer, size); }

HL_EXPORT int __stdcall QJ_GetStatus(char* buffer, int size) { return Mes().MesGetStatus(buffer, size); }

HL_EXPORT int __stdcall QJ_GetStatus_Json(char* buffer, int size) { return Mes().MesGetStatusJson(buffer, size); }

HL_EXPORT int __stdcall QJ_GetProgrammerInfo(char* buffer, int size)
{
    return Mes().MesGetProgrammerInfo(buffer, size);
}

HL_EXPORT int __stdcall QJ_GetProgrammerInfo_Json(char* buffer, int size)
{
    return Mes().MesGetProgrammerInfoJson(buffer, size);
}

HL_EXPORT int __stdcall QJ_GetReport_Json(char* buffer, int size, int* needed)
{
    return Mes().MesGetReportJson(buffer, size, needed);
}

// No size is passed, so the caller's buffer must hold kVersion and its terminating zero. A null
// buffer is skipped and the answer is still 1.
HL_EXPORT int __stdcall QJ_GetDllVersion(char* buffer)
{
    if (buffer) std::memcpy(buffer, CMesInfc::kVersion, std::strlen(CMesInfc::kVersion) + 1);
    return 1;
}

// The mode is not used: the call leaves a log line and answers 1 for any value.
HL_EXPORT int __stdcall QJ_SetStartMode(int)
{
    Mes().MesLog("Call MesSetStartMode");
    return 1;
}

// The time given is dropped, so QJ_GetAutoStartResponseTime reports 0 whatever was set before.
HL_EXPORT int __stdcall QJ_SetAutoStartResponseTime(int) { return 1; }

HL_EXPORT int __stdcall QJ_GetAutoStartResponseTime(int* time)
{
    if (time) *time = 0;
    return 1;
}

// The pointer para travels with the handler as a pair; the answer is 1 for any handler, a null one
// included.
HL_EXPORT int __stdcall QJ_SetMsgHandle(MsgHandler handler, void* para)
{
    Mes().SetMsgHandler(handler, para);
    return 1;
}
