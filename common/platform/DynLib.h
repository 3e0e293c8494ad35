// Run-time library loading in the LoadLibrary / GetProcAddress style over
// dlopen. A name "X.dll" is looked up as "X.so"; a relative name is taken
// from the program folder, never from the working directory.
#pragma once

#include <string>

using HMODULE = void*;
using FARPROC = void*;

HMODULE LoadLibrary(const char* path);
FARPROC GetProcAddress(HMODULE module, const char* name);
int FreeLibrary(HMODULE module);
// The text of the last failure of LoadLibrary or GetProcAddress on this thread.
std::string GetLastLoadError();

template <typename Fn> Fn GetProc(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}
