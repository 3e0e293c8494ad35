/* The contract of a handler protocol plug-in (HandlerLink.so, and any
 * library under the name KProtocal): nine functions bound by name. Texts
 * are zero-terminated JSON; results are plain ints. */
#ifndef HANDLERLINK_API_H
#define HANDLERLINK_API_H

#ifndef __stdcall
#define __stdcall
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 0 ready, non-zero failure. */
typedef int(__stdcall* QJ_HandlerInit_t)(const char* initJson);
/* Closes the handler line; 0. */
typedef int(__stdcall* QJ_HandlerUnit_t)(int reserved);
/* 0 accepted. */
typedef int(__stdcall* QJ_HandlerSetTask_t)(const char* taskJson);
/* 0 task written, -2 buffer too small (nothing written), else failure. */
typedef int(__stdcall* QJ_HandlerGetTask_t)(char* buffer, int size);
/* 0 the handler may start placing chips. */
typedef int(__stdcall* QJ_HandlerStartTask_t)(int reserved);
/* 1 chips in place (status = socket mask), 0 not yet, negative failure. */
typedef int(__stdcall* QJ_HandlerQueryICReady_t)(const char* siteAlias, int* status);
/* 0 the site's chips are taken away. */
typedef int(__stdcall* QJ_HandlerSetSiteResult_t)(const char* resultJson);
/* 0. */
typedef int(__stdcall* QJ_HandlerGetErrMsg_t)(char* buffer, int size);
typedef int(__stdcall* QJ_HandlerSetCallBack_t)(const char* name, void* function, void* parameter);

int __stdcall QJ_HandlerInit(const char* initJson);
int __stdcall QJ_HandlerUnit(int reserved);
int __stdcall QJ_HandlerSetTask(const char* taskJson);
int __stdcall QJ_HandlerGetTask(char* buffer, int size);
int __stdcall QJ_HandlerStartTask(int reserved);
int __stdcall QJ_HandlerQueryICReady(const char* siteAlias, int* status);
int __stdcall QJ_HandlerSetSiteResult(const char* resultJson);
int __stdcall QJ_HandlerGetErrMsg(char* buffer, int size);
int __stdcall QJ_HandlerSetCallBack(const char* name, void* function, void* parameter);

#ifdef __cplusplus
}
#endif

#endif
