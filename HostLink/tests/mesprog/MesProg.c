/* An MES program as HostLink's tests need one: it loads HostLink.so with
 * dlopen, binds the exports by name and runs the steps of its command line
 * in order, printing one line per step and one per message received:
 *   RET <step> <result> <text>
 *   MSG <name> <text>
 * Texts are printed with CR, LF and backslash escaped (\r, \n, \\).
 * Steps: start, simple, stop, check, handler, nohandler, startproject, stopproject,
 * version, checksum, create, sleep=MS, load=PATH, param=NAME=VALUE,
 * partition=PATH, snc=PATH, and with a buffer size: status=N,
 * statusjson=N, proginfo=N, proginfojson=N, report=N, projinfo=N,
 * result=N, checksumext=N. */
#include "HostLinkApi.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Messages may arrive on a thread of the library while main prints a result; the lock keeps each
   output line whole. */
static pthread_mutex_t g_out = PTHREAD_MUTEX_INITIALIZER;

/* Keeps a text with line breaks on one output line. The backslash is escaped as well, so a reader
   can tell a real line break from the two characters \n in the text. A null text prints nothing. */
static void PrintEscaped(const char* text)
{
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\n')
            fputs("\\n", stdout);
        else if (*p == '\r')
            fputs("\\r", stdout);
        else if (*p == '\\')
            fputs("\\\\", stdout);
        else
            fputc(*p, stdout);
    }
}

/* With hasValue 0 the number is left out, which gives the MSG form; RET lines pass 1. */
static void Line(const char* kind, const char* what, int value, const char* text, int hasValue)
{
    pthread_mutex_lock(&g_out);
    fputs(kind, stdout);
    fputc(' ', stdout);
    fputs(what, stdout);
    if (hasValue) printf(" %d", value);
    fputc(' ', stdout);
    PrintEscaped(text);
    fputc('\n', stdout);
    /* Stdout into a pipe is block-buffered, so without the flush a test reading the output would
       see the lines late. */
    fflush(stdout);
    pthread_mutex_unlock(&g_out);
}

static void __stdcall OnMessage(void* para, const char* name, const char* text)
{
    (void)para;
    Line("MSG", name, 0, text, 0);
}



/* One type per parameter shape. They must match the exports in HostLinkApi.h by hand, because
   dlsym returns an untyped pointer. */
typedef int(__stdcall* Void_t)(void);
typedef int(__stdcall* Text_t)(const char*);
typedef int(__stdcall* Buf_t)(char*, int);
typedef int(__stdcall* BufNeed_t)(char*, int, int*);

/* Exits with 2 for bad usage, a library that does not load or an unknown step, otherwise with 0
   even when steps fail: the tests judge the RET lines. */
int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s HostLink.so step...\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves the library's functions here, so an unresolved one fails with a message
       now and not in the middle of a step. */
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const char* step = argv[i];
        /* Only the first '=' splits: "param=A=B" has the name "param" and the argument "A=B". */
        const char* eq = strchr(step, '=');
        char name[64];
        size_t n = eq ? (size_t)(eq - step) : strlen(step);
        /* Cuts the name to 63 characters for the array; the RET line prints the whole step. */
        if (n >= sizeof name) n = sizeof name - 1;
        memcpy(name, step, n);
        name[n] = 0;
        const char* arg = eq ? eq + 1 : "";
        /* Gives 0 when there is no argument or it does not begin with a number, as with most
           paths, so size means something only for the numbered steps. */
        int size = atoi(arg);
        /* The 64 bytes beyond the stated size serve the version step, which passes no size. The
           zero fill makes a buffer the library left alone print as an empty text. */
        char* buf = (char*)calloc((size_t)(size > 0 ? size : 0) + 64, 1);
        int ret = -1;
        char text[64] = "";
        /* Steps that fill the large buffer point this at buf; the others print text, which stays
           empty unless set. */
        const char* out = text;

        if (!strcmp(name, "start")) {
            ret = ((Void_t)dlsym(lib, "QJ_StartService"))();
        } else if (!strcmp(name, "simple")) {
            ret = ((Void_t)dlsym(lib, "QJ_StartServiceSimple"))();
        } else if (!strcmp(name, "stop")) {
            ret = ((Void_t)dlsym(lib, "QJ_StopService"))();
        } else if (!strcmp(name, "check")) {
            ret = ((Void_t)dlsym(lib, "QJ_CheckService"))();
        } else if (!strcmp(name, "startproject")) {
            ret = ((Void_t)dlsym(lib, "QJ_StartProject"))();
        } else if (!strcmp(name, "stopproject")) {
            ret = ((Void_t)dlsym(lib, "QJ_StopProject"))();
        } else if (!strcmp(name, "handler") || !strcmp(name, "nohandler")) {
            int(__stdcall * set)(MsgHandler, void*) = (int(__stdcall*)(MsgHandler, void*))dlsym(lib, "QJ_SetMsgHandle");
            ret = set(!strcmp(name, "handler") ? OnMessage : NULL, NULL);
        } else if (!strcmp(name, "version")) {
            ret = ((int(__stdcall*)(char*))dlsym(lib, "QJ_GetDllVersion"))(buf);
            out = buf;
        } else if (!strcmp(name, "checksum")) {
            unsigned long long sum = 0;
            ret = ((int(__stdcall*)(unsigned long long*))dlsym(lib, "QJ_GetChecksum"))(&sum);
            /* Upper-case hexadecimal without a prefix; a sum the library did not write prints as
               0. */
            snprintf(text, sizeof text, "%llX", sum);
        } else if (!strcmp(name, "create")) {
            ret = ((int(__stdcall*)(const char*, const char*, const char*, int, int))dlsym(lib, "QJ_CreateProject"))(
                "a", "b", "c", 1, 2);
        } else if (!strcmp(name, "sleep")) {
            /* Milliseconds to microseconds: sleep=50 waits 50000. Messages from other threads are
               still printed meanwhile. */
            usleep((useconds_t)size * 1000u);
            ret = 0;
        } else if (!strcmp(name, "load")) {
            ret = ((Text_t)dlsym(lib, "QJ_LoadProject"))(arg);
        } else if (!strcmp(name, "partition")) {
            ret = ((Text_t)dlsym(lib, "QJ_LoadPartitionTable"))(arg);
        } else if (!strcmp(name, "snc")) {
            ret = ((int(__stdcall*)(const char*, int, int, int, int))dlsym(lib, "QJ_LoadSNC"))(arg, 0, 1, 100, 0);
        } else if (!strcmp(name, "param")) {
            char key[256];
            /* Splits the argument again: "A=B" sets A to "B", while "A" alone sets an empty value.
               The name is cut to 255 characters. */
            const char* v = strchr(arg, '=');
            size_t k = v ? (size_t)(v - arg) : strlen(arg);
            if (k >= sizeof key) k = sizeof key - 1;
            memcpy(key, arg, k);
            key[k] = 0;
            ret = ((int(__stdcall*)(const char*, const char*))dlsym(lib, "QJ_SetProjectParameter"))(key, v ? v + 1 : "");
        } else if (!strcmp(name, "report") || !strcmp(name, "projinfo")) {
            /* Starts at -1 so that the output shows whether the library wrote a needed size at
               all. */
            int needed = -1;
            ret = ((BufNeed_t)dlsym(lib, !strcmp(name, "report") ? "QJ_GetReport_Json" : "QJ_GetProjectInfo_Json"))(
                buf, size, &needed);
            snprintf(text, sizeof text, "needed=%d ", needed);
            /* Printed here and not through Line because a plain prefix comes before the escaped
               buffer, as in "RET report=100 1 needed=250 " and then the text. The lock is the same
               one Line takes. */
            pthread_mutex_lock(&g_out);
            printf("RET %s %d %s", step, ret, text);
            PrintEscaped(buf);
            fputc('\n', stdout);
            fflush(stdout);
            pthread_mutex_unlock(&g_out);
            free(buf);
            /* Skips the common RET line and the free at the loop's end, hence the free just above. */
            continue;
        } else {
            static const char* const kBuf[][2] = {
                {"status", "QJ_GetStatus"},           {"statusjson", "QJ_GetStatus_Json"},
                {"proginfo", "QJ_GetProgrammerInfo"}, {"proginfojson", "QJ_GetProgrammerInfo_Json"},
                {"result", "QJ_GetResult"},           {"checksumext", "QJ_GetChecksumExt_Json"},
            };
            size_t k;
            for (k = 0; k < sizeof kBuf / sizeof kBuf[0]; ++k)
                if (!strcmp(name, kBuf[k][0])) break;
            /* The search ran through the table without a match, so no branch knows the step. */
            if (k == sizeof kBuf / sizeof kBuf[0]) {
                fprintf(stderr, "unknown step %s\n", step);
                free(buf);
                return 2;
            }
            ret = ((Buf_t)dlsym(lib, kBuf[k][1]))(buf, size);
            out = buf;
        }
        Line("RET", step, ret, out, 1);
        free(buf);
    }
    dlclose(lib);
    return 0;
}
