// Site jobs without windows: the recording panel of the test support as
// CSiteJob's host, partners of the job (automation link, sound, serial
// numbers) that record what they are told, and simulated sites holding a
// loaded demo project.
#pragma once

#include "common/platform/AppDir.h"
#include "common/platform/TimeUtil.h"
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/ISecureCommit.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoProjects.h"
#include "site/CReporter.h"
#include "site/CSiteJob.h"
#include "site/ISiteJobHost.h"
#include "site/SiteDownload.h"
#include "site/SiteJobPorts.h"
#include "site/SiteMessages.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/DemoProjectFolder.h"
#include "support/ProgramFolderCopy.h"
#include "support/RecordingLinkPorts.h"
#include "support/RecordingPanel.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The panel of a job as the job sees it: the recording panel of the test
// support, which also keeps the socket results in the site record as the
// real panel does, and queues the window messages the job posts so that a
// test plays the GUI thread.
class RecordingSiteHost : public support::RecordingPanelOf<ISiteJobHost> {
public:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    CSiteJob* job = nullptr;

    int32_t SetSktResult(const uint32_t* words, uint32_t n) override
    {
        RecordingPanelOf::SetSktResult(words, n);
        return job ? job->StoreSocketResults(words, n) : 0;
    }
    void UpdateAdapter(uint32_t* enable, SITEINFO* site) override
    {
        RecordingPanelOf::UpdateAdapter(enable, site);
        if (job) job->UpdateAdapterArea();
    }
    bool PostToPanel(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> l(m_postLock);
        m_posted.push_back({message, wParam, lParam});
        // A waiter is woken for the message it waits for only: a job posts
        // many (progress, states) and each wake-up costs the job's site a
        // switch of threads.
        if (m_awaited == 0 || m_awaited == message) m_cv.notify_all();
        return true;
    }
    bool ClearTestLoop(SITEINFO& site) override
    {
        if (!job) return false;
        job->ClearTestLoop(site);
        return true;
    }
    void ShowAdapterArea(int editable) override
    {
        std::lock_guard<std::mutex> l(mx);
        adapterAreas.push_back(editable);
    }

    // The next posted message of that number (earlier others are dropped).
    bool WaitPosted(UINT message, Posted* out, int ms = 30000)
    {
        std::unique_lock<std::mutex> l(m_postLock);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (!m_posted.empty()) {
                Posted p = m_posted.front();
                m_posted.pop_front();
                if (p.message == message) {
                    m_awaited = 0;
                    if (out) *out = p;
                    return true;
                }
            }
            m_awaited = message;
            if (m_cv.wait_until(l, until) == std::cv_status::timeout && m_posted.empty()) {
                m_awaited = 0;
                return false;
            }
        }
    }
    void Clear()
    {
        RecordingPanelOf::Clear();
        {
            std::lock_guard<std::mutex> l(mx);
            adapterAreas.clear();
        }
        std::lock_guard<std::mutex> l(m_postLock);
        m_posted.clear();
    }

    std::vector<int> adapterAreas;

private:
    std::mutex m_postLock;
    std::condition_variable m_cv;
    std::deque<Posted> m_posted;
    UINT m_awaited = 0;   // the message a waiter waits for, 0 none
};

// The job's partners, recording: automation link, sound worker, serial
// numbers with an optional server client whose insert results the test
// hands in.
class RecordingJobPorts : public SiteJobPorts {
public:
    int AutoNotifySite(const CString& alias) override
    {
        notified.push_back(alias.str());
        return 0;
    }
    int AutoSetDone(const CString& alias, uint32_t passMask, uint32_t activeMask) override
    {
        done.push_back({alias.str(), passMask, activeMask});
        return 0;
    }
    bool PostSound(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        sounds.push_back({message, uint32_t(wParam), uint32_t(lParam)});
        return true;
    }
    bool SNServerConnected() override { return serverConnected; }
    int WriteSNDataItem(CProjInfo&, int socket, const CString&, const CString& label, const SNDataItem& item) override
    {
        written.push_back({socket, label.str()});
        items.push_back(item);
        return 0;
    }
    bool TakeInsertResult(const CString&, int socket, CString& result) override
    {
        auto it = insertResults.find(socket);
        if (it == insertResults.end()) return false;
        result = it->second.c_str();
        insertResults.erase(it);
        return true;
    }

    struct Done {
        std::string alias;
        uint32_t passMask, activeMask;
    };
    struct Sound {
        UINT message;
        uint32_t wParam, lParam;
    };
    std::vector<std::string> notified;
    std::vector<Done> done;
    std::vector<Sound> sounds;
    bool serverConnected = false;
    std::vector<std::pair<int, std::string>> written;
    std::vector<SNDataItem> items;
    std::map<int, std::string> insertResults;
};

// Loads the demo project from its folder, with the build's generators beside
// it and a driver that takes serial numbers: the project's generator host,
// none when the build's folder or the project cannot be had.
inline CMultiChipSN* LoadSerialDemoProject(DemoProjectFolder& project)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin) return nullptr;
    if (!support::CopyProgramEntry(bin, project.path, "sngen")) return nullptr;
    project.Load();
    if (!project.Ok()) return nullptr;
    GProjInfo().m_chipData.m_chip.opCfgMask |= 0x8000000u;
    return ProjectSNHost(GProjInfo());
}

// Another production line on the same program folder: the folder's ledger
// of the numbers on chips starts empty, and the host looks at it again.
inline void EmptyLedger(CMultiChipSN& sn)
{
    std::filesystem::remove(AppDir() + "/tmp/" + CSNLedger::kFileName);
    if (CSNLedger* ledger = sn.Ledger()) ledger->CatchUp();
}

// The global project's generator host bound to the test generator of the
// build's program folder, range 1 to total, the folder becoming a program
// folder with the build's generators; none when it cannot be had.
inline CMultiChipSN* UseTestGenerator(const std::string& folder, uint32_t total = 100, uint32_t reuse = 1)
{
    if (!support::UseFolderWithGenerators(folder)) return nullptr;
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    if (!sn) return nullptr;
    sn->ClearSNConfig();
    sngen::TestBlob blob;
    blob.reuse = reuse;
    const auto bytes = blob.Bytes();
    if (sn->LoadSNGenerator("SnPlugTest") != 1 || sn->SetSettingsBlob(bytes.data(), uint32_t(bytes.size())) != 1 ||
        sn->PrepareWindowless("") != 0 || !sn->SetRange(1, total, 1))
        return nullptr;
    return sn;
}

// Takes n numbers for the sockets of a site record as a job would.
inline void TakeNumbers(CMultiChipSN& sn, SITEINFO& site, int n)
{
    for (int i = 0; i < n; ++i) {
        uint32_t index = 0;
        CSerial record;
        site.snIndex[i] = sn.GetSNForSocket(index, "PSIM0003(Site3)", uint32_t(i), record) == 0 ? int32_t(index) : -1;
    }
}

// One simulated site with its record, link, recording panel and job; the
// project downloaded to it.
struct JobSite {
    SITEINFO site;
    CDevNet link;
    RecordingSiteHost host;
    RecordingJobPorts ports;
    std::unique_ptr<CSiteJob> job;

    // 0, or the failing step's code.
    int Open(progsim::SimSite& sim, const std::string& model = "ZT4700")
    {
        site.strSN = sim.SerialNumber();
        site.strAlias = sim.Alias();
        site.strType = model;
        site.strIP = sim.Address();
        site.wNetPort = sim.Port();
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        site.sktCount = uint8_t(sim.Sockets());
        site.pDlg = &host;
        site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the fixture owns the link
        link.SetPorts(GDevMng().Ports());
        if (link.Connect(&site) != 1) return -36;
        job = std::make_unique<CSiteJob>(host, GDevMng(), GProjInfo());
        host.job = job.get();
        job->SetSite(&site);
        job->SetPorts(&ports);
        job->SetOperation(66);
        return DownloadProject(&link, GProjInfo());
    }
    // One job of the operation as the panel runs it: Start, the worker's
    // completion message, the evaluation. The completion's lParam, or -1
    // when the job gave none within the time.
    int Run(uint32_t operation, int ms = 30000)
    {
        job->SetOperation(operation);
        if (job->OnStart() != 0) return -1;
        RecordingSiteHost::Posted done{};
        if (!host.WaitPosted(TMSG_SITECMDDONE, &done, ms)) return -1;
        if (job->OnCmdDone(done.lParam) == 1)
            while (job->PollJobResults() == 1) Sleep(CSiteJob::kInsertPollMs);
        // The worker gives the buttons back right after its message.
        for (int i = 0; i < ms / 10 && host.LastEnable() != 1; ++i) Sleep(10);
        return int(done.lParam);
    }
    ~JobSite()
    {
        if (job) job->StopWorker();
        link.Disconnect();
        site.SetLink(nullptr);
        site.pDlg = nullptr;
    }
};
