// Demo mode: virtual sites instead of programmers. The commands' demo
// branches read and change them, and a virtual site's job plays progress,
// socket texts, a wait and the results the demo window chose.
#include "CIceServerApp.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/CodePage.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ctime>
#include <thread>

namespace {
constexpr uint32_t kTagStart = 0x20000004;
constexpr uint32_t kTagAdpCounter = 0x20000401;
constexpr uint32_t kTagSocketTexts = 0x20000400;
constexpr uint32_t kTagAdpSerials = 0x20000501;
constexpr size_t kSocketTextSize = 64;

// Zero and negative times return at once, so RunDemoJob can pass a computed remainder without
// checking its sign.
void Sleep(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// The first result is kept, a failure included, and later calls return it without touching the
// file until ResetDemoCfg clears the flag.
int CIceServerApp::LoadDemoCfg()
{
    std::lock_guard<std::mutex> l(m_demoCfgLock);
    if (m_demoCfgLoaded) return m_demoCfgResult;
    const std::string path = m_demoCfgPath.empty() ? AppDir() + "/data/DemoCfg.ini" : m_demoCfgPath;
    m_demoCfgResult = m_demoCfg.Load(path);
    m_demoCfgLoaded = true;
    return m_demoCfgResult;
}

int CIceServerApp::CreateDemoWindow()
{
    if (m_nDemo == 0) return 0;
    m_demoWindow = std::make_unique<CDemoModel>(m_demoCfg);
    if (m_showDemoView) m_showDemoView(*m_demoWindow);
    return 0;
}

// The window model goes together with the settings, so DemoJobResult fails until CreateDemoWindow
// has made a new one.
void CIceServerApp::ResetDemoCfg()
{
    std::lock_guard<std::mutex> l(m_demoCfgLock);
    m_demoCfgLoaded = false;
    m_demoCfgResult = 0;
    m_demoCfg.Reset();
    m_demoWindow.reset();
}

// Packs the chosen socket states into the two-bit form SetJobResult sends, and stores each
// socket's error code on the site. A socket in neither state keeps its bits at 0 and its old code.
// Without a window model it returns -1 and leaves count as the caller set it.
int CIceServerApp::DemoJobResult(VirtualSite& site, uint32_t& word, uint32_t& count)
{
    word = 0;
    if (!m_demoWindow) return -1;
    m_demoWindow->ApplySettings();
    count = uint32_t(m_demoCfg.SocketNumPerSite);
    const uint32_t failCode = m_demoCfg.ErrCodeValue();
    // The second bound keeps the index inside the site's per-socket arrays when the configured
    // number is larger.
    for (uint32_t k = 0; k < count && k < uint32_t(VirtualSite::kSockets); ++k) {
        const int state = site.state[k];
        if (state == VirtualSite::kPass) {
            word |= 2u << (2 * k);
            site.errCode[k] = 0x4000;
        } else if (state == VirtualSite::kFail) {
            word |= 3u << (2 * k);
            site.errCode[k] = failCode;
        }
    }
    return 0;
}

// One 64-byte entry is encoded for the client's character set and repeated for at most eight
// sockets, behind a count byte: three sockets give 1 + 3 * 64 = 193 bytes.
int CIceServerApp::SendDemoSocketTexts(const VirtualSite& site, uint32_t count, const char* text)
{
    const uint32_t n = count > 8 ? 8 : count;
    std::string local(text ? text : "");
    std::string entry(kSocketTextSize, '\0');
    if (m_nCharCode == 1) {
        std::string utf8;
        if (!cp::LocalToUtf8(local, utf8)) utf8 = local;
        std::memcpy(&entry[0], utf8.data(), std::min(utf8.size(), kSocketTextSize - 1));
    } else if (m_nCharCode == 2) {
        std::string utf16;
        if (!cp::LocalToUtf16LE(local, utf16)) utf16.clear();
        // Two bytes stay zero at the end, as a UTF-16 terminator is two bytes wide; the UTF-8
        // branch keeps one.
        std::memcpy(&entry[0], utf16.data(), std::min(utf16.size(), kSocketTextSize - 2));
    } else {
        std::memcpy(&entry[0], local.data(), std::min(local.size(), kSocketTextSize));
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(1 + n * kSocketTextSize);
    bytes.push_back(uint8_t(n));
    for (uint32_t i = 0; i < n; ++i) bytes.insert(bytes.end(), entry.begin(), entry.end());
    return DoCustom(site.strSN, kTagSocketTexts, bytes.data(), uint32_t(bytes.size()), nullptr, nullptr);
}

// A return of 1 means the tag was not handled here, and HandleDoCustom and HandleDoCustomInThread
// then go on to the real command. Any other value is the final answer to the request.
int CIceServerApp::DemoCustomFilter(const CString& devSN, uint32_t tag)
{
    if (m_nDemo != 1) return 1;
    if (tag == kTagStart) return rcode::kOk;
    if (tag == kTagAdpCounter) return DemoAdapterInfo(devSN);
    if (tag == kTagAdpSerials) return DemoAdapterUID(devSN);
    return 1;
}

int CIceServerApp::DemoAdapterInfo(const CString& devSN)
{
    if (!m_demoCfg.FindBySN(devSN)) {
        Output("ALL", 2, "Can't find DevSN=%s in the connected queue", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    CSerial s;
    s << uint32_t(m_demoCfg.SocketNumPerSite);
    for (int k = 0; k < m_demoCfg.SocketNumPerSite; ++k) s << uint32_t(1000) << uint32_t(20000);
    return DoCustom(devSN, kTagAdpCounter, s.GetData(), s.GetLength(), nullptr, nullptr);
}

// Sends eight values of eight bytes, 64 bytes in all, whatever number of sockets is configured.
int CIceServerApp::DemoAdapterUID(const CString& devSN)
{
    if (!m_demoCfg.FindBySN(devSN)) {
        Output("ALL", 2, "Can't find DevSN=%s in the connected queue", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    std::vector<uint8_t> bytes;
    for (int v = 0; v < 8; ++v) {
        // Made the way the demo always made them: values of one second agree.
        std::srand(unsigned(std::time(nullptr)));
        for (int b = 0; b < 8; ++b) bytes.push_back(uint8_t(std::rand() % 255));
    }
    return DoCustom(devSN, kTagAdpSerials, bytes.data(), uint32_t(bytes.size()), nullptr, nullptr);
}

// Success means the job was queued, not that it has finished; its outcome reaches the client
// through the callbacks of RunDemoJob.
int CIceServerApp::DemoDoJob(const CString& devSN, uint32_t code)
{
    VirtualSite* site = m_demoCfg.FindBySN(devSN);
    if (!site) {
        Output("ALL", 2, "Can't find DevSN=%s in the connected queue", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    if (!site->jobThread.Start()) {
        Output("ALL", 2, "Work thread for %s create failed", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    // Context and handler are set before the post, so the thread finds them when the message
    // arrives. RunJobThread casts the context to a VirtualSite for this message only, so the two
    // must stay paired.
    site->jobThread.m_context = site;
    site->jobThread.m_handler = &CIceServerApp::RunJobThread;
    if (!site->jobThread.Post(TMSG_ICEDOJOBDEMO, code, reinterpret_cast<LPARAM>(this))) {
        Output("ALL", 2, "Work thread for %s create failed", devSN.GetString());
        return rcode::rmt::kFailed;
    }
    return rcode::kOk;
}

void CIceServerApp::RunDemoJob(VirtualSite* site, uint32_t code)
{
    if (!site) {
        Output("ALL", 2, "Do Job Thread Demo: Parameter Invalid");
        return;
    }
    const char* name = JobName(code);
    const char* sn = site->strSN.GetString();
    SendMainWindow(WM_SERVER_SHOWSITECTL, code, 0);
    SetProgress(site->strSN, 0, 100);
    // The count starts at 1 because the result callbacks send nothing for zero; a job without a
    // window model still reports its end.
    uint32_t word = 0, count = 1;
    const int r = DemoJobResult(*site, word, count);
    SendDemoSocketTexts(*site, count, "Insertion Checking");
    // The line tells whether the window model supplied results; failed sockets show only in word.
    if (r == 0) Output(sn, 0, "%s pass", name);
    else Output(sn, 2, "%s failed", name);
    const int d = m_demoCfg.Delay;
    int t = 0;
    if (d > 0) {
        do {
            Sleep(500);
            SetProgress(site->strSN, uint32_t(t), uint32_t(d));
            SendDemoSocketTexts(*site, count, "Programming");
            t += 500;
        } while (t < d);
    }
    // Tops the wait up to the delay plus half a second. With a delay of 1200 the loop sleeps three
    // times, t ends at 1500, and 1200 - 1500 + 500 = 200 ms remain, 1700 in all. With a delay of 0
    // the loop is skipped and this sleeps 500 ms.
    Sleep(d - t + 500);
    SendDemoSocketTexts(*site, count, "Pass");
    Output(sn, 0, "Delay: %d ms", d);
    SetProgress(site->strSN, 100, 100);
    SetJobResult(count, site->strSN, name, word);
    // The pass and fail counts are fixed demo figures, not derived from word.
    SetJobResultExt_Json(count, site->strSN, name, word, 100, 200);
}
