// Simulated sites for the windows: a device manager stand-in whose scan
// "connects" n sites named as the simulated programmer names them.
#pragma once

#include "site/ui/IShellDevices.h"
#include "devlink/SITEINFO.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Keeps one SITEINFO per site for its whole life and hands out a list whose entries point at those
// records. A scan rebuilds the list, a query returns a copy of it, and a release of kind 2 empties
// it, all under m_lock. Releasing does not touch the records, so pointers from an earlier list
// hold until this object goes.
class CSimShellDevices : public IShellDevices {
public:
    explicit CSimShellDevices(int sites, int scanMillis = 0) : m_sites(sites), m_scanMillis(scanMillis)
    {
        for (int i = 0; i < sites; ++i) m_records.push_back(std::make_unique<SITEINFO>());
    }

    void ScanAndConnectAuto() override
    {
        scanThread = std::this_thread::get_id();
        // Sleeps before taking the lock, so other threads can still read the previous list while a
        // slow scan runs.
        if (m_scanMillis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_scanMillis));
        std::lock_guard<std::mutex> l(m_lock);
        m_connected.clear();
        for (int i = 0; i < m_sites; ++i) {
            ShellSiteInfo s;
            char text[32];
            std::snprintf(text, sizeof text, "PSIM%04d", i + 1);
            s.sn = text;
            std::snprintf(text, sizeof text, "Sim%02d", i + 1);
            s.alias = text;
            s.model = "ZT4700";
            std::snprintf(text, sizeof text, "127.0.0.%d:61808", i + 2);
            s.address = text;
            s.record = m_records[size_t(i)].get();
            s.record->strSN = s.sn;
            s.record->strAlias = s.alias;
            s.record->strType = s.model;
            m_connected.push_back(s);
        }
        // Counted last, so a test that sees the new count also finds scanThread set and the list
        // filled.
        ++scans;
    }
    std::vector<ShellSiteInfo> GetConnectedSites() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_connected;
    }
    void ReleaseAllDev(int listKind) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        // Other kinds are only noted in released and leave the list as it is.
        if (listKind == 2) {
            m_connected.clear();
            ++releases;
        }
        released.push_back(listKind);
    }
    int ResetSitesProject() override
    {
        ++projectResets;
        return 0;
    }

    std::atomic<int> scans{0};
    std::atomic<int> releases{0};
    std::atomic<int> projectResets{0};
    std::vector<int> released;   // list kinds in release order
    std::thread::id scanThread;
    SITEINFO* Record(int i) { return m_records.at(size_t(i)).get(); }

private:
    std::mutex m_lock;
    int m_sites;
    int m_scanMillis;
    std::vector<ShellSiteInfo> m_connected;
    std::vector<std::unique_ptr<SITEINFO>> m_records;
};
