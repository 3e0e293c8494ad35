#include "CChipCfgFiles.h"

#include "common/platform/AppDir.h"
#include "common/CSerial.h"
#include "common/PathText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

CChipCfgFiles::CChipCfgFiles() : m_tmpFolder(GetAppPath() + "/tmp") {}

void CChipCfgFiles::Reset()
{
    for (auto& f : m_files) f.Empty();
    for (auto& u : m_unwritten) u = false;
}

int CChipCfgFiles::SetFile(int slot, const CString& path)
{
    if (slot >= 0 && slot < kSlots) {
        m_files[slot] = path;
        m_unwritten[slot] = false;
    }
    return 1;
}

CString CChipCfgFiles::GetFile(int slot) const
{
    return slot >= 0 && slot < kSlots && !m_unwritten[slot] ? m_files[slot] : CString();
}

int CChipCfgFiles::SetTmpFile(int slot, const CString& projName, const CString& fileName)
{
    if (slot < 0 || slot >= kSlots) return -38;
    CString name = projName + "_" + fileName;
    // Both parts must be bare names on their own too: "a_.." or a project
    // name ending in a separator would otherwise slip through as one name.
    if ((!fileName.IsEmpty() && !IsBareFileName(fileName.str())) || !IsBareFileName(projName.str()) ||
        !IsBareFileName(name.str()) ||
        fileName.Find('\\') >= 0 || projName.Find('\\') >= 0) {
        PrintLog(LOG_ERROR, "Chip File Name Refused: %s", fileName.GetString());
        return -38;
    }
    m_files[slot] = m_tmpFolder + "/" + name;
    m_unwritten[slot] = fileName.IsEmpty();
    return 0;
}

bool CChipCfgFiles::IsTmpPath(const CString& path) const
{
    CString prefix = m_tmpFolder + "/";
    if (m_tmpFolder.IsEmpty() || path.GetLength() <= prefix.GetLength()) return false;
    if (path.Left(prefix.GetLength()) != prefix) return false;
    return IsBareFileName(path.Mid(prefix.GetLength()).str());
}

int CChipCfgFiles::DeleteFiles()
{
    for (auto& f : m_files) {
        if (!f.IsEmpty() && IsTmpPath(f)) std::remove(f.GetString());
        f.Empty();
    }
    for (auto& u : m_unwritten) u = false;
    return 1;
}

int CChipCfgFiles::SaveTmpFile(int slot, const CSerial& data)
{
    if (slot < 0 || slot >= kSlots) return 0;
    const CString& path = m_files[slot];
    // The folder part by its last separator: a file name without an
    // extension ("<project>_") still gets its folder made.
    const int slash = path.ReverseFind('/');
    if (slash > 0) ::mkdir(path.Left(slash).GetString(), 0755);
    FILE* f = path.IsEmpty() ? nullptr : std::fopen(path.GetString(), "wb");
    if (!f) {
        PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(errno));
        return -20;
    }
    bool ok = data.GetLength() == 0 || std::fwrite(data.GetData(), 1, data.GetLength(), f) == data.GetLength();
    int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path.GetString());
        PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return -20;
    }
    m_unwritten[slot] = false;
    return 0;
}
