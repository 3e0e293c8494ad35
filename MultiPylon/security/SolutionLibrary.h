// Loading a security solution's vendor library.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

// Loads the library where it lies (it finds its own files beside itself).
// On failure the operator is shown the path and the error number, the log
// gets the loader's text, and the result is nullptr.
HMODULE LoadSolutionLibrary(CLogMsg& log, const CString& path);
