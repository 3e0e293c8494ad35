// Keeps a run-time-loaded library mapped for the rest of the process. A
// libFuzzer binary registers the coverage counters of every instrumented
// library it maps and reads them after each run; a library that the code
// under test frees at the end of a run would leave them pointing at nothing.
// Pinned once before the first run, the program's own loads and frees of the
// same file only count references.
#pragma once

#include <dlfcn.h>

#include <string>

namespace support {

inline bool PinLibrary(const std::string& path)
{
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
}

} // namespace support
