/* The exports of HostLink.so as an MES program sees them. The library is
 * loaded with dlopen and each function is bound by its plain name; texts
 * are zero-terminated in the local code page. Exports return 1 for success
 * and 0 for failure unless noted. */
#ifndef HOSTLINK_API_H
#define HOSTLINK_API_H

/* The calling convention of the exports and the message callback: the
 * platform's only one on 64-bit builds. */
#ifndef __stdcall
#define __stdcall
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Messages to the MES program: "ShowLog", "UIDFetched", "StatusChange",
 * "YieldChange". The text is valid during the call only. */
typedef void(__stdcall* MsgHandler)(void* para, const char* name, const char* text);

int __stdcall QJ_StartService(void);
int __stdcall QJ_StartServiceSimple(void);
int __stdcall QJ_StopService(void);
int __stdcall QJ_CheckService(void);
int __stdcall QJ_LoadTaskDataToAutomatic(int taskType, const char* taskData);
int __stdcall QJ_LoadPartitionTable(const char* path);
int __stdcall QJ_CreateProject(const char* text1, const char* text2, const char* text3, int value1, int value2);
int __stdcall QJ_CreateProjectByTemplate(const char* text1, const char* text2);
int __stdcall QJ_LoadProject(const char* projectPath);
int __stdcall QJ_LoadProjectWithLot(const char* projectPath, const char* funcMode, int lotCount);
int __stdcall QJ_SetProjectParameter(const char* name, const char* value);
int __stdcall QJ_LoadSNC(const char* sncPath, int reInitIndex, int startIndex, int totalNum, int programIndex);
int __stdcall QJ_GetChecksum(unsigned long long* checksum);
int __stdcall QJ_GetProjectInfo_Json(char* buffer, int size, int* needed);
int __stdcall QJ_GetChecksumExt_Json(char* buffer, int size);
int __stdcall QJ_StartProject(void);
int __stdcall QJ_StopProject(void);
/* size 0: the buffer must hold 18 bytes; a positive size is honoured (too
 * small: nothing written, 0). */
int __stdcall QJ_GetResult(char* buffer, int size);
int __stdcall QJ_GetStatus(char* buffer, int size);
int __stdcall QJ_GetStatus_Json(char* buffer, int size);
int __stdcall QJ_GetProgrammerInfo(char* buffer, int size);
int __stdcall QJ_GetProgrammerInfo_Json(char* buffer, int size);
int __stdcall QJ_GetReport_Json(char* buffer, int size, int* needed);
int __stdcall QJ_GetDllVersion(char* buffer);
int __stdcall QJ_SetStartMode(int mode);
int __stdcall QJ_SetAutoStartResponseTime(int time);
int __stdcall QJ_GetAutoStartResponseTime(int* time);
int __stdcall QJ_SetMsgHandle(MsgHandler handler, void* para);

#ifdef __cplusplus
}
#endif

#endif
