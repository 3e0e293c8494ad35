// A device manager with simulated programmers around it: sites of the
// simulator on 127.0.0.2 and up (one shared ephemeral TCP port, discovery on
// an ephemeral UDP port), a fake USB bus the test plugs them into, lock
// files in a folder of the test's own, and the log lines kept.
#pragma once

#include "common/platform/WaitScale.h"

#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/CDevUsb.h"
#include "devlink/CUsbLibHost.h"
#include "devlink/CmdExchange.h"
#include "DevTestUtil.h"
#include "MsgBoxRecorder.h"
#include "TempDir.h"
#include "common/platform/MsgBoxHook.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "common/platform/TimeUtil.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>
#include <vector>

// Whether the simulated site has received the command since its records
// were last cleared.
inline bool HasSimCommand(progsim::SimSite& s, uint32_t cmd)
{
    for (const auto& m : s.Commands())
        if (m.cmd == cmd) return true;
    return false;
}

// The simulated programmer of that record (the first when none has its
// serial number).
inline progsim::SimSite& SimOf(progsim::Simulator& sim, const SITEINFO& record)
{
    for (size_t i = 0; i < sim.SiteCount(); ++i)
        if (sim.Site(i).SerialNumber() == record.strSN.str()) return sim.Site(i);
    return sim.Site(0);
}

// The record's link gives up on a silent programmer after ms instead of
// its 10 s, from the next message on.
inline void ShortenReceive(const SITEINFO& record, int ms)
{
    const LinkRef link = record.Link();
    ASSERT_NE(link, nullptr);
    link->SetExchangeTimeout(uint32_t(ms));
}

class DevMngTest : public ::testing::Test {
protected:
    virtual void Configure(progsim::SimConfig& cfg) { (void)cfg; }

    void SetUp() override
    {
        progsim::SimConfig cfg;
        cfg.sites = 3;
        cfg.firstAddress = "127.0.0.2";
        cfg.port = 0;
        cfg.sharePort = true;
        cfg.udpPort = 0;
        cfg.chipSize = 0x1000;
        cfg.chunkSize = 0x1000;
        Configure(cfg);
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        ASSERT_FALSE(lockDir.path.empty());
        CDevUsb::SetLockFolder(lockDir.path);
        usb.SetMaxWait(300);
        SetUsbHost(&usb);
        mng = std::make_unique<CDevMng>();
        mng->m_cfg.NetBroadcastAddr = "127.255.255.255";
        mng->SetNetScanPorts(0, sim.UdpPort());
        // The scan ends after this much silence; a simulator thread can be
        // held that long on a busy machine under a sanitizer.
        mng->SetNetScanTimeout(300 * kWaitScale);
        mng->SetNetLinkPort(sim.Site(0).Port());
    }

    void TearDown() override
    {
        if (mng) mng->ReleaseAll();
        mng.reset();
        SetUsbHost(nullptr);
        sim.Stop();
    }

    // The scanned (or connected) record of a serial number.
    SiteRef Find(int kind, const std::string& sn)
    {
        for (const SiteRef& s : mng->SnapshotSites(kind))
            if (s->strSN == sn.c_str()) return s;
        return nullptr;
    }

    // Scans until every simulated programmer is listed (scanned or
    // connected). One scan ends after a short silence, which a busy machine
    // can give a simulator slow to answer; a later scan lists only the
    // programmers not found yet. False when boundMs, a bound only a fault
    // reaches, has passed.
    bool ScanAll(int boundMs = 30000 * kWaitScale)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            mng->ScanNet();
            bool all = true;
            for (size_t i = 0; i < sim.SiteCount() && all; ++i) {
                const std::string sn = sim.Site(i).SerialNumber();
                all = Find(DEVLIST_SCANNED, sn) || Find(DEVLIST_CONNECTED, sn);
            }
            if (all) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }

    // Plugs site i into the fake bus at "\Device\USBPDO-<n>" and returns the
    // device id.
    int PlugUsb(size_t i, const std::string& location)
    {
        return usb.AddProgrammer(&sim.Site(i), location);
    }

    // Connects a scanned record the way the connect operation does: its link
    // opened, the status set, the record moved to the connected list.
    void ConnectByHand(const SiteRef& site)
    {
        ASSERT_TRUE(site && site->Link());
        ASSERT_EQ(site->Link()->Connect(site.get()), 1);
        site->dwStatus = (site->dwLinkFlags & 1) ? 2 : 3;
        ASSERT_TRUE(mng->RemoveSite(site.get()));
        ASSERT_TRUE(mng->AddSite(DEVLIST_CONNECTED, site));
    }

    static bool HasCommand(progsim::SimSite& s, uint32_t cmd) { return HasSimCommand(s, cmd); }

    progsim::Simulator sim;
    progsim::FakeUsbHost usb;
    support::TempDir lockDir{"devmng"};
    LogCapture logs;
    support::MsgBoxRecorder boxes;
    std::unique_ptr<CDevMng> mng;
};
