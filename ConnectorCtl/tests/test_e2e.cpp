// The whole chain: the connector library starts the real program headless
// in server mode and drives it, against simulated programmers and in demo
// mode.
#include "CtlTestUtil.h"

#include "progsim/ProgSim.h"
#include "projmaker/DemoProjects.h"
#include "support/FreePorts.h"
#include "support/ProgramFolderCopy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

using namespace ctltest;
using connector::QjVariant;
namespace fs = std::filesystem;

namespace {

// The fallback is relative to the working directory.
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// The bytes of a string with its closing zero, as the payloads carry it: "ALL" becomes 41 4C 4C
// 00.
std::vector<uint8_t> S(const std::string& s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
// Lowest byte first: 0x2074 becomes 74 20 00 00.
std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
QjVariant Arr(const std::vector<uint8_t>& b) { return QjVariant::Bytes(b.data(), b.size()); }

// The two strings and the count before the result word of SetJobResult.
uint32_t ResultBits(const EventCall& c, std::string* site)
{
    size_t at = 0;
    *site = std::string(reinterpret_cast<const char*>(c.data.data()));
    // Each round stops at a string's zero and then steps over it, which leaves at on the first
    // byte of the next field.
    for (int s = 0; s < 2; ++s) {
        while (at < c.data.size() && c.data[at] != 0) ++at;
        ++at;
    }
    // Skips the four bytes of the count.
    at += 4;
    // A payload that is too short gives all ones. Its two-bit fields then read 3, so the check for
    // 2 in the lowest field fails instead of reading past the end.
    if (at + 4 > c.data.size()) return 0xFFFFFFFF;
    return uint32_t(c.data[at]) | uint32_t(c.data[at + 1]) << 8 | uint32_t(c.data[at + 2]) << 16 |
           uint32_t(c.data[at + 3]) << 24;
}

// The connector library, loaded the way a client loads it.
class Library {
public:
    // A library that does not load, or lacks the entry point, leaves m_create null. Create then
    // returns null and the test's ASSERT_TRUE on the control stops it there.
    Library()
    {
        m_lib = ::dlopen((BinDir() + "/ConnectorCtl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_lib) m_create = reinterpret_cast<connector::IConnectorCtl* (*)()>(::dlsym(m_lib, "ConnectorCtl_Create"));
    }
    // Objects made by Create run code of this library, so they have to be released before this
    // destructor.
    ~Library()
    {
        if (m_lib) ::dlclose(m_lib);
    }
    connector::IConnectorCtl* Create() { return m_create ? m_create() : nullptr; }

private:
    void* m_lib = nullptr;
    connector::IConnectorCtl* (*m_create)() = nullptr;
};

// A program folder: the program (a hard link), a copy of its data (a test
// may add or change files there), the buffer library and settings.
bool MakeProgramFolder(const fs::path& dir, const std::string& settings)
{
    std::error_code ec;
    const fs::path bin(BinDir());
    // A hard link cannot cross file systems, so a failed link falls back to a copy. The copy sets
    // ec anew, and the check after it sees the copy's result.
    fs::create_hard_link(bin / "MultiPylon", dir / "MultiPylon", ec);
    if (ec) fs::copy_file(bin / "MultiPylon", dir / "MultiPylon", ec);
    if (ec) return false;
    if (!support::CopyProgramEntry(bin.string(), dir.string(), "data")) return false;
    fs::create_symlink(bin / "DataPane.so", dir / "DataPane.so", ec);
    fs::create_directory(dir / "log", ec);
    fs::create_directory(dir / "buf", ec);
    // The caller's settings come first and two sections are appended to them, so the text passed
    // in has to end with a newline.
    std::ofstream(dir / "MultiCfg.ini") << settings << "[Buffer]\nBuffPath=" << (dir / "buf").string()
                                        << "\n[Log]\nLogPath=" << (dir / "log").string() << "\n";
    return true;
}

// Lets a unique_ptr end its hold on a control through Release, the way the interface gives objects
// back, instead of delete.
struct ReleaseCtl {
    void operator()(connector::IConnectorCtl* ctl) const
    {
        if (ctl) ctl->Release();
    }
};

// Sets a variable for the length of a scope. The destructor removes it and does not bring back an
// earlier value. The name's pointer is kept, not its text, so it has to outlive the object; the
// tests pass literals.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~EnvVar() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

// Runs scan, project load, site setup and one programming job per site. One socket of the third
// site is made to fail, and the results must show that failure there and nowhere else in the two
// sockets checked.
TEST(ConnectorEndToEnd, ProgramOnFourSimulatedSites)
{
    progsim::SimConfig cfg;
    cfg.sites = 4;
    cfg.firstAddress = "127.0.0.2";
    // The ports are left at 0 here and read back from the simulator after Start, when they are
    // handed on in MP_SIM_NETSCAN.
    cfg.port = 0;
    cfg.sharePort = true;
    cfg.udpPort = 0;
    cfg.chipSize = 0x20000;
    cfg.chunkSize = 0x8000;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    // Both indexes count from 0: site 2 is the one with serial PSIM0003, and socket 1 is its
    // second socket.
    sim.Site(2).FailSocket(1, 0x2074);

    support::TempDir dir{"ctle2e"};
    const fs::path folder(dir.path);
    // The broadcast address lies in the loopback network, so the scan stays on this machine.
    ASSERT_TRUE(MakeProgramFolder(folder, "[DevScan]\nScanUSB=0\nScanNET=1\nNetBroadcastAddr=127.255.255.255\n"
                                          "[OCX]\nWindowEn=0\nPrintLogEn=1\n"));
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    CString perr;
    const std::string project = (folder / "flash.pyj").string();
    ASSERT_EQ(MakeProject(project.c_str(), spec, CString(BinDir() + "/../Pylon"), perr), 0) << perr.GetString();

    EnvVar scan("MP_SIM_NETSCAN", std::to_string(sim.UdpPort()) + ":" + std::to_string(sim.Site(0).Port()));
    EnvVar qpa("QT_QPA_PLATFORM", "offscreen");
    // The order of these locals matters. They are destroyed in reverse, so the control is released
    // while the event sink still exists and the library is still loaded.
    Library lib;
    RecordingEvents events;
    // Released on every way out, so a failed step ends the program too.
    std::unique_ptr<connector::IConnectorCtl, ReleaseCtl> owner(lib.Create());
    connector::IConnectorCtl* ctl = owner.get();
    ASSERT_TRUE(ctl);
    // The sink is attached before the start, so no event of the program can come too early for it.
    ctl->Advise(&events);
    const int port = support::FreePortRun();
    ctl->SetServerPort(uint32_t(port));
    ASSERT_EQ(ctl->StartServer((folder / "MultiPylon").c_str()), 0);

    QjVariant resp;
    // The return value is the number of sites found, not a status of 0.
    EXPECT_EQ(ctl->ServerDoCmd("SiteScanAndConnect", QjVariant(), &resp), 4);
    EXPECT_EQ(ctl->ServerDoCmd("LoadProject", Arr(S(project)), &resp), 0);
    ASSERT_TRUE(events.WaitCount("SetLoadResult", 1));
    EXPECT_EQ(events.Named("SetLoadResult")[0].data, Cat({S("ALL"), U32(0)}));
    // Sent as soon as the load's result is in: a refusal ends the test at
    // once instead of waiting for a result that cannot come.
    ASSERT_EQ(ctl->ServerDoCmd("InitSiteEnv", QjVariant(), &resp), 0);
    ASSERT_TRUE(events.WaitCount("SetInitResult", 1, 60000));
    // A count byte of 4, then for each site its zero-ended serial and a 32-bit result of 0.
    EXPECT_EQ(events.Named("SetInitResult")[0].data,
              Cat({{4}, S("PSIM0001"), U32(0), S("PSIM0002"), U32(0), S("PSIM0003"), U32(0), S("PSIM0004"), U32(0)}));

    // Drops the commands of the scan and the setup, so the count at the end of the test covers the
    // jobs alone.
    for (int i = 0; i < 4; ++i) sim.Site(size_t(i)).ClearRecords();
    for (int i = 1; i <= 4; ++i)
        ASSERT_EQ(ctl->ServerDoCmd("DoJob", Arr(Cat({S("PSIM000" + std::to_string(i)), S("Program")})), &resp), 0);
    // The two checks after this one do not wait. They rely on SetJobResultExt_Json coming last
    // among a site's three result events.
    ASSERT_TRUE(events.WaitCount("SetJobResultExt_Json", 4, 60000));
    EXPECT_EQ(events.Named("SetJobResult").size(), 4u);
    EXPECT_EQ(events.Named("SetJobResultExt").size(), 4u);
    for (const EventCall& c : events.Named("SetJobResult")) {
        std::string site;
        const uint32_t bits = ResultBits(c, &site);
        // Two bits per socket, from the lowest up. Here 2 stands for the sockets that pass and 3
        // for the failed one: the low four bits are 1010 for the good sites and 1110 for PSIM0003.
        EXPECT_EQ(bits & 3, 2u) << site;
        EXPECT_EQ((bits >> 2) & 3, site == "PSIM0003" ? 3u : 2u) << site;
    }
    for (const EventCall& c : events.Named("SetJobResultExt_Json")) {
        const std::string text(c.data.begin(), c.data.end());
        if (text.find("PSIM0003") != std::string::npos) {
            EXPECT_NE(text.find("\"ErrCode\":\t\"0x2074\""), std::string::npos) << text;
        }
    }
    for (int i = 0; i < 4; ++i) {
        size_t programs = 0;
        // The comparison adds 1 or 0, so programs counts the records with command 66. One per site
        // means that no job was sent twice.
        for (const auto& m : sim.Site(size_t(i)).Commands()) programs += m.cmd == 66;
        EXPECT_EQ(programs, 1u) << i;
    }
    EXPECT_EQ(ctl->ServerDoCmd("GetReportJson", QjVariant(), &resp), 0);
    ASSERT_FALSE(resp.bytes.empty());
    // The report ends with a zero byte. The assertion before it has to stop the test on an empty
    // response, where back() would be undefined.
    EXPECT_EQ(resp.bytes.back(), 0);

    EXPECT_EQ(ctl->CloseServer(), 0);
}

// Both scans are off and no simulator runs, so the sites seen here come from the demo settings
// written below.
TEST(ConnectorEndToEnd, DemoServer)
{
    support::TempDir dir{"ctldemo"};
    const fs::path folder(dir.path);
    ASSERT_TRUE(MakeProgramFolder(folder, "[DevScan]\nScanUSB=0\nScanNET=0\n[OCX]\nWindowEn=0\nPrintLogEn=0\n"));
    // Goes into this folder's own copy of data, so the build's data stays as it was. Three sites
    // of four sockets explain the numbers expected further down.
    std::ofstream(folder / "data" / "DemoCfg.ini") << "[Demo]\nSiteNum=3\nSocketNumPerSite=4\nDelay=0\n";
    EnvVar qpa("QT_QPA_PLATFORM", "offscreen");
    Library lib;
    connector::IConnectorCtl* ctl = lib.Create();
    ASSERT_TRUE(ctl);
    RecordingEvents events;
    ctl->Advise(&events);
    ctl->SetServerPort(uint32_t(support::FreePortRun()));
    ctl->SetDemo(1);
    ASSERT_EQ(ctl->StartServer((folder / "MultiPylon").c_str()), 0);

    QjVariant resp;
    EXPECT_EQ(ctl->ServerDoCmd("SiteScanAndConnect", QjVariant(), &resp), 3);
    // Three zero-ended strings per site, one site after the other, with no count in front; the
    // count is the return value.
    EXPECT_EQ(resp.bytes, Cat({S("Q47V15031900001"), S("ZT4100"), S("Site01"), S("Q47V15031900002"), S("ZT4100"),
                               S("Site02"), S("Q47V15031900003"), S("ZT4100"), S("Site03")}));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ctl->ServerDoCmd("QueryStatus", Arr(S("anything")), &resp), 0);
    // The call itself has to take half a second or more, although Delay is 0 in the demo settings.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(resp.bytes, (std::vector<uint8_t>{0, 1, 0, 0}));
    // 0x05 is binary 0101, which selects the first and third of the four sockets. The job's result
    // and the error codes below follow from it.
    EXPECT_EQ(ctl->ServerDoCmd("SetAdapterEn", Arr(Cat({S("Q47V15031900002"), U32(0x05)})), &resp), 0);
    EXPECT_EQ(ctl->ServerDoCmd("GetAdapterEn", Arr(S("Q47V15031900002")), &resp), 0);
    EXPECT_EQ(resp.bytes, U32(0x05));
    EXPECT_EQ(ctl->ServerDoCmd("DoJob", Arr(Cat({S("Q47V15031900002"), S("Program")})), &resp), 0);
    ASSERT_TRUE(events.WaitCount("SetJobResultExt_Json", 1, 20000));
    std::string site;
    ASSERT_EQ(events.Named("SetJobResult").size(), 1u);
    // 0x22 is binary 00 10 00 10: read from the low end, 2 for the first socket, 0 for the second,
    // 2 for the third and 0 for the fourth. The sockets left out stay at 0.
    EXPECT_EQ(ResultBits(events.Named("SetJobResult")[0], &site), 0x22u);
    EXPECT_EQ(site, "Q47V15031900002");
    // Unlike the run on simulated sites, a demo job sends no SetJobResultExt.
    EXPECT_TRUE(events.Named("SetJobResultExt").empty());
    EXPECT_EQ(ctl->ServerDoCmd("GetErrCode", Arr(S("Q47V15031900002")), &resp), 0);
    // The socket count, then one code per socket: 0x4000 for the two selected by 0x05 and 0 for
    // the others.
    EXPECT_EQ(resp.bytes, Cat({U32(4), U32(0x4000), U32(0), U32(0x4000), U32(0)}));
    EXPECT_EQ(ctl->CloseServer(), 0);
    // Has to come before lib goes out of scope and unloads the control's code.
    ctl->Release();
}

} // namespace
