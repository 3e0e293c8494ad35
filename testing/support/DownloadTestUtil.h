// A loaded project in memory and simulated sites of any programmer family,
// for the tests of the full project download and of connecting sites.
#pragma once

#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "project/CProjInfo.h"
#include "serial/CSNClientMng.h"
#include "common/CSerial.h"
#include "progsim/ProgSim.h"
#include "devlink/SITEINFO.h"
#include "progsim/SimFamily.h"
#include "RecordingPanel.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using support::RecordingPanel;

// One simulated site with its own record, link and panel.
struct SimulatedSite {
    progsim::Simulator sim;
    SITEINFO site;
    CDevNet link;
    RecordingPanel panel;

    bool Open(const std::string& model, int index = 0)
    {
        progsim::SimConfig cfg;
        cfg.firstAddress = "127.0.0." + std::to_string(1 + index);
        cfg.port = 0;
        cfg.model = model;
        cfg.chipSize = 0x1000;
        if (!sim.Start(cfg)) return false;
        site.strSN = sim.Site(0).SerialNumber();
        site.strAlias = sim.Site(0).Alias();
        site.strType = model;
        site.strIP = sim.Site(0).Address();
        site.wNetPort = sim.Site(0).Port();
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        site.sktCount = 8;
        site.pDlg = &panel;
        return link.Connect(&site) == 1;
    }
    progsim::SimSite& Sim() { return sim.Site(0); }
    std::vector<std::string> Trace() { return progsim::CommandTrace(Sim().Commands()); }
    ~SimulatedSite()
    {
        link.Disconnect();
        sim.Stop();
    }
};

// The global project filled in memory as a loaded project: programmer files
// in a folder of the test's own, a chip record, a valid-data map, driver
// records and a serial-number mode.
class ProjectFixture {
public:
    explicit ProjectFixture(const std::string& devType)
    {
        CProjInfo& p = GProjInfo();
        p.Reset();
        p.m_strProjName = "demo";
        p.m_strProjFilePath = CString(folder + "/demo.mpj");
        SetDevType(devType);
        const char* names[] = {"app.bin", "fpga.bin", "gang8.bin", "driver.ko"};
        for (int kind = 0; kind < 4; ++kind) {
            std::string path = folder + "/" + names[kind];
            std::ofstream(path, std::ios::binary) << "file-" << kind;
            p.m_chipFiles.SetFile(kind, CString(path));
        }
        // A stored valid-data map: one 4 KiB block of erased bytes.
        CSerial alv;
        alv.SerialInBuff(4, "ALVF");
        alv << uint32_t(0x1000) << uint32_t(0x1000) << uint32_t(1) << uint32_t(32) << uint32_t(0) << uint64_t(0);
        alv << uint8_t(1) << uint32_t(0) << uint32_t(0xFFFFFFFF);
        p.m_dataBuffer.LoadALVBuff(alv);
        p.m_options.m_checksum = 0x1234ABCD;
        p.m_options.m_adapterEnMask = 0xFF;
        p.m_drvVoltage.m_present = 1;
        p.m_drvTime.m_present = 1;
        p.m_chipSN.m_mode = 1;
        p.m_emmcOption.m_operation = 1;  // the one operation an eMMC site takes options for
        p.m_curOperation = 66;
        p.m_bJustLoaded = 1;
        CMultiCfg& cfg = GDevMng().m_cfg;
        cfg.AutoEn = 0;
        cfg.OverlapCheckEn = 0;
        cfg.UIDEn = 0;
        cfg.MatchDevTypeEn = 1;
        CSNClientMng::GetInstance().m_bInUse = 0;
    }
    ~ProjectFixture() { GProjInfo().Reset(); }
    static void SetDevType(const std::string& type)
    {
        auto& h = GProjInfo().m_header;
        std::memset(h.devType, 0, sizeof h.devType);
        std::memcpy(h.devType, type.data(), std::min(type.size(), sizeof h.devType - 1));
    }
    static void SetBindTarget(const std::string& sn)
    {
        auto& h = GProjInfo().m_header;
        std::memset(h.bindTarget, 0, sizeof h.bindTarget);
        std::memcpy(h.bindTarget, sn.data(), std::min(sn.size(), sizeof h.bindTarget - 1));
    }
    support::TempDir dir{"mp_download"};
    const std::string folder = dir.str();
};
