// Paths of the loaded project's chip side files, by slot: 0 application,
// 1 FPGA, 2 second FPGA, 3 algorithm, 4 checksum plug-in, 5 driver
// extension data. Saving and deleting the temporary copies joins with the
// project reader.
#pragma once

#include "CLogMsg.h"

class CChipCfgFiles : public CLogMsg {
public:
    static constexpr int kSlots = 6;

    CChipCfgFiles() = default;
    ~CChipCfgFiles() override = default;

    void SetFile(int slot, const CString& path)
    {
        if (slot >= 0 && slot < kSlots) m_files[slot] = path;
    }
    CString GetFile(int slot) const { return slot >= 0 && slot < kSlots ? m_files[slot] : CString(); }
    void Reset()
    {
        for (auto& f : m_files) f.Empty();
    }

private:
    CString m_files[kSlots];
};
