#include "ServerMode.h"

#include "CIceServerApp.h"
#include "CRmtServer.h"
#include "CServerSink.h"

#include "common/CLogMsg.h"
#include "common/CWorkThread.h"
#include "common/LogFolders.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"
#include "common/platform/Sync.h"
#include "devlink/IRemoteSink.h"
#include "project/CProjInfo.h"

#include <Ice/Ice.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace {

// The server's own state: one server per process.
struct ServerState {
    std::mutex mx;
    bool stopRequested = false;          // under mx: no wait for a shut-down after this
    std::condition_variable stopAsked;   // with mx: stopRequested was set
    CEvent done{false, false};
    CWorkThread thread;
    CIceServerApp* app = nullptr;
    std::shared_ptr<CServerSink> sink;
    // Under mx: the name of the ready semaphore when this process made it
    // (nobody had: the program was started by hand, or the client gave up
    // waiting and removed its own). The server removes it when it ends; one
    // the client made is the client's to remove after its wait.
    std::string ownReadySem;
};

ServerState& State()
{
    static ServerState* s = new ServerState;   // lives to the process end: Ice threads may still read it
    return *s;
}

// SIGTERM (the client's way to end the program) through a self-pipe.
int g_quitPipe[2] = {-1, -1};

void OnSigterm(int)
{
    const char c = 'q';
    if (g_quitPipe[1] >= 0) {
        ssize_t n = ::write(g_quitPipe[1], &c, 1);
        (void)n;
    }
}

// Value of key in the text: from behind the key to the first blank or the
// end; false when the key is absent.
bool FindValue(const std::string& text, const char* key, std::string& value)
{
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    size_t from = at + std::strlen(key);
    size_t end = text.find(' ', at);
    if (end == std::string::npos || end < from) end = text.size();
    value = text.substr(from, end - from);
    return true;
}

// The value's leading signed decimal, as "%d" reads it; false without digits.
bool LeadingInt(const std::string& value, int& out)
{
    return std::sscanf(value.c_str(), "%d", &out) == 1;
}

int ServerThreadProc(const MSG&, void* context)
{
    auto* param = static_cast<ServerParam*>(context);
    if (param && State().app) RunIceServer(param->Port, *State().app);
    return 0;
}

} // namespace

bool ParseServerParam(ServerParam& out, const std::string& cmdLine)
{
    out.Demo = 0;
    out.CharCode = 0;
    std::string value;
    if (!FindValue(cmdLine, "Port=", value) || value.empty()) return false;
    // A value without leading digits is refused like an empty one.
    int port = 0;
    if (!LeadingInt(value, port)) return false;
    out.Port = port;
    if (FindValue(cmdLine, "Demo=", value) && !value.empty()) {
        int demo = 0;
        if (LeadingInt(value, demo)) out.Demo = demo;
        if (FindValue(cmdLine, "CharCode=", value) && !value.empty()) {
            int cc = 0;
            if (LeadingInt(value, cc)) out.CharCode = cc;
        }
    }
    return true;
}

void RequestServerStop()
{
    ServerState& s = State();
    std::lock_guard<std::mutex> l(s.mx);
    s.stopRequested = true;
    s.stopAsked.notify_all();
}

int InitServerEnvironment(int windowEn, const std::string& settingsNote)
{
    LoadLogConfig();
    DeleteExpiredLogs();
    // With the window shown, its log view opens the run log itself and
    // logs the note.
    if (windowEn == 0) {
        StartRunLog(&GProjInfo().m_log, nullptr);
        if (!settingsNote.empty()) GProjInfo().m_log.PrintLog(LOG_ERROR, "%s", settingsNote.c_str());
    }
    return 0;
}

int ReleaseReadySemaphore(int port)
{
    char name[64];
    std::snprintf(name, sizeof name, "/ConnectorCtl%d", port);
    sem_t* sem = ::sem_open(name, O_CREAT | O_EXCL, 0644, 0);
    bool existed = false;
    if (sem == SEM_FAILED && errno == EEXIST) {
        sem = ::sem_open(name, 0);
        existed = true;
    }
    if (sem == SEM_FAILED) {
        DebugPrint("Server CreateMutex error: %d\n", errno);
        return 0;
    }
    if (existed) {
        DebugPrint("Server Find Mutex Exist\n");
    } else {
        ServerState& s = State();
        std::lock_guard<std::mutex> l(s.mx);
        s.ownReadySem = name;
    }
    DebugPrint("Server Release Mutex Unlock\n");
    // The count never passes 1: a semaphore already signalled stays so.
    int value = 0;
    if (::sem_getvalue(sem, &value) == 0 && value >= 1) {
        DebugPrint("Server Release Mutex Unlock OK\n");
        return 0;
    }
    if (::sem_post(sem) != 0) {
        DebugPrint("Server Release Mutex Unlock Faied, ErrCode=0x%X\n", unsigned(errno));
        return -1;
    }
    DebugPrint("Server Release Mutex Unlock OK\n");
    // The handle stays open until the process ends.
    return 0;
}

namespace {
void RemoveOwnReadySemaphore()
{
    ServerState& s = State();
    std::string name;
    {
        std::lock_guard<std::mutex> l(s.mx);
        name.swap(s.ownReadySem);
    }
    if (!name.empty()) ::sem_unlink(name.c_str());
}
} // namespace

int RunIceServer(int port, CIceServerApp& app)
{
    ServerState& s = State();
    // A run removes at its end only the semaphore it made itself, never one
    // an earlier server of this process made (the client may have made that
    // name again since).
    {
        std::lock_guard<std::mutex> l(s.mx);
        s.ownReadySem.clear();
    }
    int result = 0;
    Ice::CommunicatorPtr communicator;
    try {
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        init.properties->setProperty("Ice.MessageSizeMax", "65536");
        communicator = Ice::initialize(init);
    } catch (...) {
        communicator = nullptr;
    }
    if (!communicator) {
        ShowMessageBox("Run Server Err: ICE initialize error", "MultiPylon", MB_OK);
        result = rcode::rmt::kIceInit;
    } else {
        bool stop;
        {
            std::lock_guard<std::mutex> l(s.mx);
            stop = s.stopRequested;
        }
        try {
            char endpoint[64];
            std::snprintf(endpoint, sizeof endpoint, "tcp -h 127.0.0.1 -p %d", port);
            DebugPrint("ServerPort=%s\n", endpoint);
            if (!stop) {
                auto adapter = communicator->createObjectAdapterWithEndpoints("MultiPylonServerAdapter", endpoint);
                auto servant = std::make_shared<CRmtServer>(app);
                adapter->add(servant, Ice::stringToIdentity("MultiPylonServer"));
                adapter->activate();
                DebugPrint("Run Server Successfully\n");
                s.sink = std::make_shared<CServerSink>(app);
                SetRemoteSink(s.sink.get());
                SetRemoteOutput(s.sink);
                SetServerMode(1);
                if (ReleaseReadySemaphore(port) == 0) {
                    // This thread shuts Ice down itself once a stop is asked
                    // for (a stop asked for while the adapter came up
                    // included): Ice's shut-down never runs on another
                    // thread beside this one's wait in Ice.
                    std::unique_lock<std::mutex> l(s.mx);
                    s.stopAsked.wait(l, [&s] { return s.stopRequested; });
                    l.unlock();
                    communicator->shutdown();
                } else {
                    ShowMessageBox("Run Server Error: Release Semaphore Failed", "MultiPylon", MB_OK);
                    result = rcode::rmt::kSemaphore;
                }
            }
        } catch (const Ice::Exception& e) {
            char text[512];
            std::snprintf(text, sizeof text, "Run Server Error:%s,%d,%s", e.ice_file(), e.ice_line(), e.ice_id().c_str());
            ShowMessageBox(text, "MultiPylon", MB_OK);
            result = rcode::rmt::kIceError;
        } catch (const char* text) {
            ShowMessageBox(std::string("Run Server Error:") + (text ? text : ""), "MultiPylon", MB_OK);
            result = rcode::rmt::kTextThrown;
        } catch (...) {
            ShowMessageBox("Run Server Error:Catch An Unknown Exception", "MultiPylon", MB_OK);
            result = rcode::rmt::kUnknownError;
        }
        DebugPrint("MultiPylon: Call ICE Destory Server===========\n");
        SetServerMode(0);
        SetRemoteOutput(nullptr);
        try {
            communicator->destroy();
        } catch (const Ice::Exception&) {
            result = rcode::rmt::kIceDestroy;
        }
    }
    DebugPrint("MultiPylon: Destory Server========\n");
    s.done.Set();
    return result;
}

int RunServerMode(ServerParam* param, const ServerModePorts& ports, CIceServerApp& app)
{
    ServerState& s = State();
    s.done.Reset();
    {
        std::lock_guard<std::mutex> l(s.mx);
        s.stopRequested = false;
    }
    int result = 0;
    bool started = false;

    // SIGTERM becomes a quit of the primary loop.
    if (g_quitPipe[0] < 0 && ::pipe2(g_quitPipe, O_CLOEXEC) != 0) g_quitPipe[0] = g_quitPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnSigterm;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::thread watcher;
    if (g_quitPipe[0] >= 0) {
        watcher = std::thread([&ports] {
            char c;
            while (true) {
                ssize_t n = ::read(g_quitPipe[0], &c, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || c == 'x') break;
                RequestServerStop();
                if (ports.quitLoop) ports.quitLoop();
            }
        });
    }

    // The demo configuration and its window are made before the server thread
    // starts: its commands read both.
    const bool firstStart = GetServerMode() == 0;
    if (firstStart) app.m_nDemo = param->Demo;
    DebugPrint(app.LoadDemoCfg() == 0 ? "ServerApp LoadDemoCfg successfully\n" : "ServerApp LoadDemoCfg failed\n");
    if (ports.showDemoWindow) app.SetDemoViewPort(ports.showDemoWindow);
    app.CreateDemoWindow();

    if (firstStart) {
        app.m_nPort = param->Port;
        app.m_nCharCode = param->CharCode;
        app.m_pMainWnd = param->MainWnd;
        if (ports.mainWindowMessage) app.SetMainWindowPort(ports.mainWindowMessage);
        InitServerEnvironment(app.m_windowEn, param->SettingsNote);
        s.app = &app;
        s.thread.m_context = param;
        s.thread.m_handler = &ServerThreadProc;
        if (!s.thread.Start()) {
            result = rcode::rmt::kFailed;
        } else {
            started = true;
            s.thread.Post(TMSG_ICERUNSERVER, 0, 0);
        }
    }

    if (ports.runLoop) ports.runLoop();

    bool windowClosed = false;
    if (app.m_windowEn != 0) {
        DebugPrint("MultiPylon: Close Window====\n");
        if (param->MainWnd) {
            DebugPrint("MultiPylon: m_hWnd===0x%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(param->MainWnd)));
            if (ports.closeMainWindow) {
                ports.closeMainWindow();
                windowClosed = true;
            }
        }
    }
    // The main window's close releases the sites while the server is up;
    // without one they are released here, at the same point. A command
    // still waiting for a programmer then fails with its link at once, so
    // the server's end below waits for no programmer, and the releases run
    // side by side: however many programmers are broken, the end takes one
    // exchange's time-out at most.
    if (!windowClosed) app.ReleaseSites();
    DebugPrint("MultiPylon: Close Server====\n");
    RequestServerStop();
    SetServerMode(0);
    if (started) {
        s.done.Wait(INFINITE);
        s.thread.Stop();
    }
    // No command can start a project job any more.
    app.StopProjectThread();
    DebugPrint("MultiPylon: Wait Destory Server Done===========\n");
    // The server thread has ended: nothing releases the semaphore any more.
    // A SIGTERM comes here too, through the primary loop's quit.
    RemoveOwnReadySemaphore();

    if (watcher.joinable()) {
        const char c = 'x';
        ssize_t n = ::write(g_quitPipe[1], &c, 1);
        (void)n;
        watcher.join();
    }
    s.app = nullptr;
    return result;
}
