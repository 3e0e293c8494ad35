// sncrash: a serial-number production run that may be killed at any point
// and started again. It loads the project of a program folder, takes the
// generator and its progress from an SNC file (SNC mode), connects to the
// given programmers and runs Program on every site through the real site
// job flow until every number of the range is in a chip. Killed at any
// moment and started again with the same arguments, it resumes from the
// break point of the SNC file.
//
//   sncrash --dir FOLDER --snc FILE --create TOTAL
//       writes a new SNC file for the test generator SnPlugTest (range 1 to
//       TOTAL, failed numbers reused) and ends.
//   sncrash --dir FOLDER --snc FILE --site SN ALIAS ADDRESS PORT [--site ...]
//       the run; prints "ready" once every site holds the project and
//       "done <program index>" at the end. Exit code 0, or 1 with the
//       reason on stderr.
//
// FOLDER is the program folder: the project flash.pyj, MultiCfg.ini and the
// sngen folder of the generators.
#include "common/CSerial.h"
#include "common/platform/AppDir.h"
#include "common/platform/TimeUtil.h"
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/SITEINFO.h"
#include "project/CProjInfo.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "site/CSiteJob.h"
#include "site/SiteDownload.h"
#include "site/SiteMessages.h"
#include "site/SitePorts.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/RecordingPanel.h"
#include "support/SiteJobTestUtil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kProgram = 66;
// The demo chip's driver takes serial numbers.
constexpr uint32_t kChipSNCapable = 0x8000000u;

int Fail(const char* what)
{
    std::fprintf(stderr, "sncrash: %s\n", what);
    return 1;
}

// One programmer with its record, link, panel and job.
struct Site {
    SITEINFO site;
    CDevNet link;
    RecordingSiteHost host;
    RecordingJobPorts ports;
    std::unique_ptr<CSiteJob> job;

    int Open(const char* sn, const char* alias, const char* address, uint16_t port)
    {
        site.strSN = sn;
        site.strAlias = alias;
        site.strType = "ZT4700";
        site.strIP = address;
        site.wNetPort = port;
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        site.sktCount = 8;
        site.pDlg = &host;
        site.SetLink(LinkRef(&link, [](CPylonDev*) {}));
        link.SetPorts(GDevMng().Ports());
        if (link.Connect(&site) != 1) return -36;
        job = std::make_unique<CSiteJob>(host, GDevMng(), GProjInfo());
        host.job = job.get();
        job->SetSite(&site);
        job->SetPorts(&ports);
        job->SetOperation(kProgram);
        return DownloadProject(&link, GProjInfo());
    }
    // One Program job as the panel runs it: its completion evaluated, or
    // its quiet end (no number left for it: the worker gives the buttons
    // back without a completion). False when neither came within the time.
    bool Run(int ms)
    {
        job->SetOperation(kProgram);
        if (job->OnStart() != 0) return false;
        RecordingSiteHost::Posted done{};
        bool completed = false;
        for (int waited = 0;; waited += 20) {
            if (host.WaitPosted(TMSG_SITECMDDONE, &done, 20)) {
                completed = true;
                break;
            }
            // The buttons come back after the completion is posted.
            if (host.LastEnable() == 1) {
                completed = host.WaitPosted(TMSG_SITECMDDONE, &done, 0);
                break;
            }
            if (waited >= ms) return false;
        }
        if (completed && job->OnCmdDone(done.lParam) == 1)
            while (job->PollJobResults() == 1) Sleep(CSiteJob::kInsertPollMs);
        for (int i = 0; i < ms / 10 && host.LastEnable() != 1; ++i) Sleep(10);
        host.Clear();
        return true;
    }
};

int Create(CMultiChipSN& sn, const std::string& snc, uint32_t total)
{
    sngen::TestBlob blob;
    blob.address = 0x200;
    blob.size = 8;
    blob.reuse = 1;
    const auto bytes = blob.Bytes();
    if (sn.LoadSNGenerator("SnPlugTest") != 1) return Fail("the test generator does not bind");
    if (sn.SetSettingsBlob(bytes.data(), uint32_t(bytes.size())) != 1 || sn.PrepareWindowless("") != 0 ||
        !sn.SetRange(1, total, 1))
        return Fail("the test generator does not take its settings");
    if (sn.SaveSNCFile(CString(snc.c_str())) != 1 || sn.SaveBreakPoint() != 1) return Fail("the SNC file is not written");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir, snc;
    long total = 0;
    struct Target {
        const char *sn, *alias, *address;
        uint16_t port;
    };
    std::vector<Target> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const int left = argc - i - 1;
        if (a == "--dir" && left >= 1) dir = argv[++i];
        else if (a == "--snc" && left >= 1) snc = argv[++i];
        else if (a == "--create" && left >= 1) total = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--site" && left >= 4) {
            targets.push_back({argv[i + 1], argv[i + 2], argv[i + 3], uint16_t(std::atoi(argv[i + 4]))});
            i += 4;
        } else {
            std::fprintf(stderr, "usage: sncrash --dir FOLDER --snc FILE (--create TOTAL | --site SN ALIAS ADDRESS PORT ...)\n");
            return 2;
        }
    }
    if (dir.empty() || snc.empty() || (total <= 0 && targets.empty())) return Fail("missing arguments");
    SetAppDir(dir);
    InstallSitePorts(GDevMng(), GProjInfo());
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    if (!sn) return Fail("no serial-number host");
    // Nobody answers questions here: a queue in the file is always restored.
    sn->SetAskOnReuse(false);
    if (total > 0) return Create(*sn, snc, uint32_t(total));

    if (GProjInfo().LoadProjectFile(CString((dir + "/flash.pyj").c_str())) != 0) return Fail("the project does not load");
    GProjInfo().m_chipData.m_chip.opCfgMask |= kChipSNCapable;
    if (sn->LoadSNCModeFile(CString(snc.c_str())) != 0) return Fail("the SNC file does not load");

    std::vector<std::unique_ptr<Site>> sites;
    for (const Target& t : targets) {
        sites.push_back(std::make_unique<Site>());
        if (sites.back()->Open(t.sn, t.alias, t.address, t.port) != 0) return Fail("a site does not take the project");
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // Each site runs Program while numbers are left; a site finding none
    // left waits for the others' results (a failed chip's number comes back).
    std::atomic<bool> stuck{false};
    auto left = [sn] { return sn->GetProgramIndex() < sn->GetEndIndex() || !sn->ReuseQueue().empty(); };
    std::vector<std::thread> workers;
    for (auto& s : sites)
        workers.emplace_back([&, site = s.get()] {
            int idle = 0;
            while (!stuck) {
                if (!left()) {
                    if (sn->Outstanding().empty()) return;
                    Sleep(10);
                    continue;
                }
                if (site->Run(10000)) {
                    idle = 0;
                } else if (++idle > 5) {
                    stuck = true;
                } else {
                    Sleep(50);
                }
            }
        });
    for (auto& w : workers) w.join();
    if (stuck) return Fail("a site's jobs do not end");
    std::printf("done %u\n", sn->GetProgramIndex());
    std::fflush(stdout);
    for (auto& s : sites) s->job->StopWorker();
    return 0;
}
