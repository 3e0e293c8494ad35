/*
 * Loads a library and reports a failure.
 */
#include "SolutionLibrary.h"

#include "common/platform/MsgBoxHook.h"

#include <cerrno>

HMODULE LoadSolutionLibrary(CLogMsg& log, const CString& path)
{
    HMODULE module = LoadLibrary(path.GetString());
    // Read at once, before the message box or log calls can change errno.
    const int error = errno;
    if (!module) {
        log.MsgBox(MB_OK, "load dll failed, the path of  dll is  %s , error code =%d, please check", path.GetString(),
                   error);
        log.PrintLog(LOG_ERROR, "%s", GetLastLoadError().c_str());
    }
    return module;
}
