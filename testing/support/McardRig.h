// One simulated site whose programmer holds an eMMC card, connected for
// automatic master-card making: the chip's programmer files and the builder
// plug-in in a program folder of the test's own, the eMMC settings naming
// the site, and a 3 MiB image file to make the card from.
#pragma once

#include "CreateProgramFolder.h"
#include "DownloadTestUtil.h"

#include "project/CreateProjParam.h"

#include <filesystem>
#include <memory>
#include <string>

struct McardRig {
    CreateProgramFolder app{"mcard"};
    progsim::Simulator sim;
    std::shared_ptr<SITEINFO> site = std::make_shared<SITEINFO>();
    std::shared_ptr<CDevNet> link = std::make_shared<CDevNet>();
    RecordingPanel panel;
    CreateProjParam param;
    std::string data;

    // The site joins the connected list of manager (the program's unless given).
    bool Start(CDevMng& manager = GDevMng())
    {
        m_manager = &manager;
        for (const char* f : {"emmc_zt.ko", "fpga_emmc.bin", "fpga_emmc_g8.bin", "app_emmc.bin", "burn.app"})
            support::WriteFile(app.pylon + "/bin/" + f, std::string("stand-in ") + f);
        std::error_code ec;
        std::filesystem::create_symlink(app.binDir + "/../Pylon/bin/spinor_zt.chk", app.pylon + "/bin/emmc_zt.chk", ec);
        std::filesystem::create_symlink(app.binDir + "/MmcBuilder.so", app.File("MmcBuilder.so"), ec);
        support::WriteFile(app.pylon + "/bin/emmc_zt.extdata",
                           "<DataPane Algo=\"401\" BufNum=\"1\"><Buffer Name=\"USER\" AddrRange=\"0,FFF\" OrgValue=\"0\" "
                           "Style=\"Byte\" Show=\"TRUE\"></Buffer></DataPane>");
        support::WriteFile(app.File("data/eMMCCfg.ini"), "[Config]\nMakePos=1\nSiteToMakeMCard=Site01\n");
        std::string bytes(3u << 20, '\xFF');
        for (size_t i = 0; i < 4096; ++i) bytes[i] = char(i * 13);
        bytes[(2u << 20) + 5] = 0x42;
        data = bytes;
        param.ChipName = "KLMAG1JETD-B041";
        param.Adapter = "ADP-8X-BGA153-eMMC";
        param.TargetFile = CString(app.File("system.img"));
        support::WriteFile(app.File("system.img"), bytes);

        progsim::SimConfig cfg;
        cfg.firstAddress = "127.0.0.1";
        cfg.port = 0;
        cfg.model = "ZT4700";
        cfg.chipSize = 0x1000;
        if (!sim.Start(cfg)) return false;
        site->strSN = sim.Site(0).SerialNumber();
        site->strAlias = sim.Site(0).Alias();
        site->strType = "ZT4700";
        site->strIP = sim.Site(0).Address();
        site->wNetPort = sim.Site(0).Port();
        site->dwLinkFlags = 2;
        site->dwStatus = 3;
        site->sktCount = 8;
        site->pDlg = &panel;
        site->SetLink(link);
        if (link->Connect(site.get()) != 1) return false;
        manager.AddSite(DEVLIST_CONNECTED, site);
        return true;
    }
    progsim::SimEmmcCard& Card() { return sim.Site(0).EmmcCard(); }
    ~McardRig()
    {
        if (m_manager) m_manager->RemoveSite(site.get());
        link->Disconnect();
        sim.Stop();
        GProjInfo().Reset();
    }

private:
    CDevMng* m_manager = nullptr;
};
