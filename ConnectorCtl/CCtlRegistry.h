// The registration records of the control: a type-library record file and
// a class record file in one folder, mapping the library id (version 1.1),
// the class ids, the ProgIDs and the property page to the library's path.
// The folder is $MP_COM_REGISTRY when set, else $XDG_DATA_HOME/MultiPylon
// (~/.local/share/MultiPylon without XDG_DATA_HOME). Each file is replaced
// atomically: a failed write leaves the old file.
#pragma once

#include <cstdint>
#include <string>

class CCtlRegistry {
public:
    explicit CCtlRegistry(std::string folder = DefaultFolder());

    static std::string DefaultFolder();
    std::string TypeLibFile() const { return m_folder + "/TypeLib.ini"; }
    std::string ClassFile() const { return m_folder + "/Classes.ini"; }

    // The type library first (SELFREG_E_TYPELIB_ on failure), then the two
    // classes (SELFREG_E_CLASS_); S_OK_.
    int32_t Register(const std::string& libraryPath);
    int32_t Unregister();
    // The library path registered for a class id or ProgID; empty when none.
    std::string LookupClass(const std::string& clsidOrProgId) const;

private:
    std::string m_folder;
};
