// The serial-number side of the project: its one generator host, its
// serial-number data-file builder and the unique-ID library, as the project
// reaches them (ISNHost). The program installs one in the project at
// start-up (InstallSerialPorts).
#pragma once

#include "CBuildSNDataFile.h"
#include "CMultiChipSN.h"
#include "SnowFlakeApi.h"

#include "project/ISNHost.h"

#include <mutex>

class CDevMng;
class CProjInfo;

// Mostly a thin layer over one generator host. The calls that do more than forward to it are the
// conversion on a temporary host, the windowless preparation, the data file and the unique
// identifiers.
class CProjectSN : public ISNHost {
public:
    explicit CProjectSN(CDevMng* manager);
    ~CProjectSN() override = default;

    CMultiChipSN& Host() { return m_host; }
    CBuildSNDataFile& DataFile() { return m_dataFile; }
    // Code that calls the library through this accessor does not take m_idLock; only NextUniqueID
    // does.
    SnowFlakeApi& SnowFlake() { return m_snowFlake; }

    void SetChipName(const CString& name) override { m_host.SetChipName(name); }
    CString GetGeneratorName() const override { return m_host.GetGeneratorName(); }
    int IsSNCFileMode() const override { return m_host.IsSNCFileMode(); }
    uint32_t GetProgramIndex() const override { return m_host.GetProgramIndex(); }
    uint32_t GetEndIndex() const override { return m_host.GetEndIndex(); }
    int UnloadSNGenerator() override { return m_host.UnloadSNGenerator(); }
    void ClearSNConfig() override { m_host.ClearSNConfig(); }
    int LoadSNCModeFile(const CString& path) override { return m_host.LoadSNCModeFile(path); }
    // On a host of its own, as the legacy conversion must not touch the
    // project's configuration.
    int CreateSNCFile(const CString& path, const CString& chipName, const CChipSN& legacy) override;
    // The match is a static function, so m_host takes no part in it. The legacy record and the
    // chip name change places on the way.
    LegacySNCFile MatchLegacySNCFile(const CString& path, const CString& chipName, const CChipSN& legacy) override
    {
        return CMultiChipSN::MatchLegacySNCFile(path, legacy, chipName);
    }
    CString LegacySNCFileName(const CString& chipName, const CChipSN& legacy) override
    {
        return CMultiChipSN::LegacySNCFileName(legacy, chipName);
    }
    int HoldSNCFile(const CString& path) override { return m_host.HoldSNCFile(path); }
    void KeepHolds() override { m_host.KeepHolds(); }
    void ReleaseKeptHolds() override { m_host.ReleaseKeptHolds(); }
    FormerSNCFile TakeOverFormerSNCFile(const CString& former, const CString& path, const CString& chipName,
                                        const CChipSN& legacy) override
    {
        return m_host.TakeOverFormerSNCFile(former, path, legacy, chipName);
    }
    int LoadLegacySNCFile(const CString& path) override { return m_host.LoadLegacySNCFile(path); }
    int LoadSNGenerator(const CString& name) override { return m_host.LoadSNGenerator(name); }
    int SaveSNGerCtrlsValue() override { return m_host.SaveSNGerCtrlsValue(); }
    // Returns 0 when every step succeeded and -1 at the first that failed. The numbers move on
    // beyond those on chips only after the preload succeeded.
    int PrepareWindowless() override;
    bool IsSNServerConnected() const override;
    // Returns 0 without building anything while the server is not connected, so a 0 alone does not
    // prove that a file was made.
    int GenerateSNDataFile(const SNDataFileDesc& desc) override;
    // Returns false and leaves id as it was when the library is not loaded.
    bool NextUniqueID(uint64_t& id) override;

private:
    // Must stay declared before m_dataFile: members are constructed in this order, and m_dataFile
    // is constructed from m_host.
    CMultiChipSN m_host;
    CBuildSNDataFile m_dataFile;
    SnowFlakeApi m_snowFlake;
    std::mutex m_idLock;
};
