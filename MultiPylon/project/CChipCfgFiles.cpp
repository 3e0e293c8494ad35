#include "CChipCfgFiles.h"

#include "IniFile.h"

#include <filesystem>
#include <string>

int CChipCfgFiles::SetTmpFile(int slot, const CString& projName, const CString& fileName)
{
    if (slot < 0 || slot >= kSlots) return 0;
    const std::string name = fileName.str();
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos) {
        PrintLog(LOG_ERROR, "Chip File Name Is Not Allowed: %s", fileName.GetString());
        return -38;
    }
    CString path;
    path.Format("%s/%s_%s", m_tmpFolder.GetString(), projName.GetString(), fileName.GetString());
    m_files[slot] = path;
    return 0;
}

int CChipCfgFiles::SaveTmpFile(int slot, const CSerial& data)
{
    if (slot < 0 || slot >= kSlots || m_files[slot].IsEmpty()) return 0;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_files[slot].str()).parent_path(), ec);
    const uint8_t* p = data.GetData();
    std::string bytes(p ? reinterpret_cast<const char*>(p) : "", p ? data.GetLength() : 0);
    if (!WriteFileAtomic(m_files[slot].str(), bytes)) {
        PrintLog(LOG_ERROR, "Save Chip File Failed: %s", m_files[slot].GetString());
        return -20;
    }
    return 0;
}
