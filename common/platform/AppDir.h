// The program folder and path spelling. Every file the program keeps beside
// itself is found relative to the folder of the running executable.
#pragma once

#include <string>

// Folder of the running program, without a trailing separator (from
// /proc/self/exe unless SetAppDir was called, as tests and tools do).
std::string AppDir();
void SetAppDir(const std::string& dir);

// Paths in settings and projects may be written with '\'; on Linux every
// path uses '/'.
std::string ToNativePath(const std::string& path);
// A name that came from a file or a peer and must stay a bare file name:
// not empty, no separator, no "..", no NUL.
bool IsBareFileName(const std::string& name);
// "X.dll" becomes "X.so"; other names unchanged.
std::string DllToSo(const std::string& name);
