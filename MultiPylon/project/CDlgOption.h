// Host of the Device Option dialog: loads OptionPane from the program
// folder, hands it the parameter record with the chip-lookup callback, shows
// the dialog once and unloads the library with the host.
#pragma once

#include "ChipRecord.h"
#include "HostLinkSetting.h"

#include "common/CLogMsg.h"
#include "common/abi/OptionParaApi.h"
#include "common/platform/DynLib.h"

#include <functional>
#include <string>

class CDlgOption {
public:
    using ChipLookup = std::function<int(const HostLinkSetting&, const CString& chip, const CString& adapter,
                                         ChipRecord& out)>;
    using SettingsLoader = std::function<int(HostLinkSetting&)>;

    // `log` is the project's log; `programFolder` where OptionPane.so lies
    // (the program folder when empty).
    explicit CDlgOption(CLogMsg* log, const std::string& programFolder = std::string());
    virtual ~CDlgOption();
    CDlgOption(const CDlgOption&) = delete;
    CDlgOption& operator=(const CDlgOption&) = delete;

    int LoadOptionPane();
    int ShowOptionDialog();
    bool IsLoaded() const { return m_module != nullptr; }

    // The chip-lookup callback OptionPane calls with the chip and adapter
    // names filled in: chip record from the database, checksum plug-in path
    // (absolute), driver parameter word and build version.
    static int PrepareChecksumDll(OptDlgPara* para, ChipInfoRecord* info);

    // Stand-ins for the settings file and the chip database (tests).
    void SetChipLookup(ChipLookup lookup) { m_lookup = std::move(lookup); }
    void SetSettingsLoader(SettingsLoader loader) { m_loadSettings = std::move(loader); }
    OptDlgPara& Para() { return m_host.para; }
    const CString& BuildVersion() const { return m_version; }

private:
    int Prepare(ChipInfoRecord* info);

    // The record OptionPane gets, with the way back to its host.
    struct HostPara {
        OptDlgPara para;
        CDlgOption* self;
    };
    CLogMsg* m_log;
    std::string m_folder;
    HMODULE m_module = nullptr;
    HostPara m_host{};
    CString m_version;
    ChipLookup m_lookup;
    SettingsLoader m_loadSettings;
};
