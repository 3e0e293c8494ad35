// Paths of the loaded project's chip side files, by slot: 0 application,
// 1 FPGA, 2 second FPGA, 3 algorithm, 4 checksum plug-in, 5 driver
// extension data. A loaded project extracts them into temporary files of
// the program's tmp folder.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"

class CChipCfgFiles : public CLogMsg {
public:
    static constexpr int kSlots = 6;
    enum Slot { APP = 0, FPGA = 1, FPGA2 = 2, ALGO = 3, CHECKSUM = 4, DRVEXT = 5 };

    CChipCfgFiles() = default;
    ~CChipCfgFiles() override = default;

    int SetFile(int slot, const CString& path)
    {
        if (slot >= 0 && slot < kSlots) m_files[slot] = path;
        return 1;
    }
    CString GetFile(int slot) const { return slot >= 0 && slot < kSlots ? m_files[slot] : CString(); }
    void Reset()
    {
        for (auto& f : m_files) f.Empty();
    }

    // "<tmp folder>/<project>_<file>" into the slot. The file name comes
    // from the project file: a separator, ".." or an absolute path is
    // refused with -38 (slot untouched). 0.
    int SetTmpFile(int slot, const CString& projName, const CString& fileName);
    // Writes the stream's unread bytes to the slot's file (the stream is not
    // consumed): 0, or -20 when the file cannot be written.
    int SaveTmpFile(int slot, const CSerial& data);

    void SetTmpFolder(const CString& folder) { m_tmpFolder = folder; }
    CString GetTmpFolder() const { return m_tmpFolder; }

private:
    CString m_files[kSlots];
    CString m_tmpFolder;
};
