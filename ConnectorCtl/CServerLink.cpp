/*
 * Runs a server program as a child process and talks to it over Ice in both directions. A start
 * clears away the earlier client and process, spawns the program, waits for its semaphore, then
 * connects and registers a callback object; a failed connection undoes it all. Commands go out
 * through the kept proxy, and their failures come back as copied texts. Callbacks arrive on an Ice
 * thread, are traced when printing is on, and go to the event sink. The Ice client is taken down
 * before the process is, and Ice is never waited for while m_iceLock is held.
 */
#include "CServerLink.h"

#include "CCallPromise.h"
#include "CIceFailure.h"
#include "CRmtClient.h"
#include "common/abi/QjVariant.h"

#include "common/CLogMsg.h"
#include "common/CQJException.h"
#include "common/CSerial.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the child gets this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {
// Payloads above this size are dumped as their first and last 32 bytes.
constexpr uint32_t kDumpWhole = 1024;
constexpr uint32_t kDumpEnds = 32;

// The port is part of the name, so links on different ports do not share a semaphore: port 9000
// gives "/ConnectorCtl9000".
std::string SemName(uint32_t port) { return "/ConnectorCtl" + std::to_string(port); }

const char* AdapterState(uint32_t code)
{
    // Only the low two bits count, so callers can pass a shifted word without masking it.
    switch (code & 3) {
    case 0: return "Inactive";
    case 1: return "Busy";
    case 2: return "Pass";
    default: return "Error";
    }
}
} // namespace

CServerLink::CServerLink(CCtlTrace& trace) : m_trace(trace)
{
    // Callbacks whose names are not in this table are traced as a raw dump.
    m_printers = {
        {"Output", &CServerLink::PrintOutput},       {"SetProgress", &CServerLink::PrintSetProgress},
        {"SetStatus", &CServerLink::PrintSetStatus}, {"SetJobResult", &CServerLink::PrintSetJobResult},
        {"DoCustom", &CServerLink::PrintDoCustom},   {"SetInitResult", &CServerLink::PrintSetInitResult},
    };
}

CServerLink::~CServerLink()
{
    // The client goes first: destroying the communicator waits for running callbacks, which use
    // this object. The proxy in m_server is released later, with the other members.
    DestroyIceClient();
    StopServerProcess();
}

void CServerLink::Trace(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    m_trace.VPrint(fmt, ap);
    va_end(ap);
}

std::string CServerLink::Stamp() const
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // The reentrant form is needed because the dispatch thread stamps lines too.
    localtime_r(&now, &t);
    char text[80];
    // tm counts years from 1900 and months from 0, hence the two corrections.
    std::snprintf(text, sizeof text, "[%04d%02d%02d-%02d%02d%02d]", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// ---------------------------------------------------------------- start

int CServerLink::StartServerProcess(const std::string& path, int demo, int charCode, uint32_t port)
{
    Trace("MultiPylon Path:%s\n", path.c_str());
    Trace("Server Port:%d\n", int(port));
    Trace("Demo Enable:%d\n", demo);
    Trace("CharCode:%d\n", charCode);
    // A program started before by this link is ended and reaped first.
    DestroyIceClient();
    StopServerProcess();
    // The earlier program is already stopped at this point, even if the new path is turned down.
    if (path.empty() || path.size() >= PATH_MAX) {
        DebugPrint("Client: Start MultiPylon Server Error\n");
        Trace("Start MultiPylon Failed，ErrNo=%d\n", ENAMETOOLONG);
        return -1;
    }

    // The semaphore exists before the program does, so its release is
    // never lost; a stale one of an earlier run is removed first.
    const std::string sem = SemName(port);
    ::sem_unlink(sem.c_str());
    // A count of 0 makes the wait block until the semaphore is released. A failure to open it does
    // not end the start; only the wait is left out.
    sem_t* ready = ::sem_open(sem.c_str(), O_CREAT, 0644, 0);
    if (ready == SEM_FAILED) Trace("Clint CreateSemaphore error: %d\n", errno);

    // These strings own the text that argv points into, so the vector must stay unchanged and
    // alive until the spawn returns.
    std::vector<std::string> args = {path, "/Server", "Port=" + std::to_string(port), "Demo=" + std::to_string(demo),
                                     "CharCode=" + std::to_string(charCode)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value itself, not errno.
    const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (ready != SEM_FAILED) ::sem_close(ready);
        ::sem_unlink(sem.c_str());
        DebugPrint("Client: Start MultiPylon Server Error\n");
        Trace("Start MultiPylon Failed，ErrNo=%d\n", rc);
        return -1;
    }
    // Set only after a successful spawn; from here on StopServerProcess has a child to end.
    m_pid = pid;

    if (ready != SEM_FAILED) {
        WaitServerReady(ready);
        ::sem_close(ready);
        ::sem_unlink(sem.c_str());
    }

    // The client is set up whatever the wait gave.
    const int r = CreateIceClient(port);
    // Any non-zero result, including the server's own answer to the callback setup, takes down
    // both client and program and is passed on unchanged.
    if (r != 0) {
        DebugPrint("Client:  Start Client Failed\n");
        Trace("ICE Create Client EndPoint Failed ，Ret=%d\n", r);
        DestroyIceClient();
        StopServerProcess();
        return r;
    }
    DebugPrint("Client:  Start Client Successfully\n");
    Trace("ICE Create Client Successfully\n");
    return 0;
}

int CServerLink::WaitServerReady(sem_t* ready)
{
    Trace("Client Wait Semaphore\n");
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // sem_timedwait takes an absolute time and rejects nanoseconds of a full second or more, hence
    // the carry. With a wait of 2500 ms and a clock at 700000000 ns, the sum is 1200000000 ns,
    // which becomes 200000000 ns and one second more.
    ts.tv_sec += m_readyWaitMs / 1000;
    ts.tv_nsec += long(m_readyWaitMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1000000000L;
    }
    int w;
    // A signal only restarts the wait; the deadline is absolute, so the total does not grow.
    while ((w = ::sem_timedwait(ready, &ts)) != 0 && errno == EINTR) {
    }
    if (w == 0) {
        Trace("Client Wait Semaphore Done\n");
        return 0;
    }
    if (errno == ETIMEDOUT) {
        Trace("Client Wait Semaphore Error: Timeout\n");
    } else {
        Trace("Client Wait Semaphore Error Code=0x%X\n", unsigned(errno));
        Trace("Client Wait Semaphore Done\n");
    }
    return -1;
}

// Makes at most two attempts, each with a fresh communicator and servant. An Ice failure in the
// first leads to a second with the next callback port: for server port 9000 the callbacks use
// 9001, then 9002. A text thrown as "Invalid proxy" ends it at once with -3. After a failure the
// last communicator is still in place, and the caller destroys it.
int CServerLink::CreateIceClient(uint32_t port)
{
    uint32_t clientPort = port + 1;
    for (int attempt = 0;; ++attempt) {
        auto servant = std::make_shared<CRmtClient>(*this);
        CIceFailure failure;
        try {
            // Clears away what the failed first attempt left, before its fields are filled again.
            DestroyIceClient();
            Ice::InitializationData init;
            init.properties = Ice::createProperties();
            // Ice counts this in kilobytes, so messages may reach 64 MB.
            init.properties->setProperty("Ice.MessageSizeMax", "65536");
            Ice::CommunicatorPtr communicator = Ice::initialize(init);
            {
                std::lock_guard<std::mutex> l(m_iceLock);
                // Stored before anything that may fail, so DestroyIceClient can find it, and
                // before HoldConnection, which keeps nothing while there is no communicator.
                m_communicator = communicator;
            }
            // The proxy is kept before its first call: Ice's thread may let go
            // of it after this one, and m_server releases it only once a
            // communicator's destruction has joined Ice's threads.
            auto server = Ice::uncheckedCast<RemotePylon::ServerPrx>(
                communicator->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port)));
            {
                std::lock_guard<std::mutex> l(m_iceLock);
                m_server = server;
            }
            // The check of checkedCast, asked through a promise of ours (see
            // CCallPromise): a failure reaches this thread as copied texts.
            auto isServer = server->ice_isAAsync<CCallPromise>(RemotePylon::ServerPrx::ice_staticId())->Wait();
            // Throws the copied failure to the handler below, so that it takes the same retry path
            // as an exception raised on this thread.
            if (!isServer.replied) throw isServer.failure;
            if (!isServer.value) throw "Invalid proxy";
            HoldConnection(server->ice_getCachedConnection());
            Trace("Client Get Server Proxy Successfully , ClientApp=0x%p\n", static_cast<void*>(this));
            Trace("Server Port:%d, Client Port:%d\n", int(port), int(clientPort));
            // The callbacks are served on the loopback interface only.
            auto adapter = communicator->createObjectAdapterWithEndpoints(
                "MultiPylonClientAdapter", "tcp -h 127.0.0.1 -p " + std::to_string(clientPort));
            // The servant is added before the adapter is activated, and both come before the
            // server learns of the proxy; a callback sent at once then finds its object.
            adapter->add(servant, Ice::stringToIdentity("MultiPylonClient"));
            adapter->activate();
            auto client = Ice::uncheckedCast<RemotePylon::ClientPrx>(
                adapter->createProxy(Ice::stringToIdentity("MultiPylonClient")));
            auto setup = server->SetupCallbackAsync<CCallPromise>(client)->Wait();
            if (!setup.replied) throw setup.failure;
            // A non-zero answer is a reply and not a failure, so it is not tried again.
            return setup.value;
        } catch (const CIceFailure& f) {
            failure = f;
        } catch (const Ice::Exception&) {
            // Thrown on this thread (a local failure, such as a client port
            // in use): read here.
            failure = CIceFailure::Of(std::current_exception());
        } catch (const char* text) {
            Trace("Error: Client Catch ErrMsg:%s\n", text);
            std::fprintf(stderr, "%s\n", text);
            return -3;
        }
        Trace("Error: Client Catch ICEException: %s,%d,%s\n", failure.file.c_str(), failure.line, failure.id.c_str());
        Trace("%s\n", failure.what.c_str());
        if (attempt == 0) {
            Trace("Try Again----<\n");
            // Only the callback port moves on; the server is sought on the same port.
            ++clientPort;
            continue;
        }
        std::fprintf(stderr, "%s\n", failure.what.c_str());
        return -2;
    }
}

// Called on the container's thread and on the dispatch thread, for each callback. A null
// connection or one already held changes nothing, so the list does not grow with the number of
// calls.
void CServerLink::HoldConnection(const Ice::ConnectionPtr& connection)
{
    if (!connection) return;
    std::lock_guard<std::mutex> l(m_iceLock);
    // Once the client is being taken down its list has been emptied, and a late connection must
    // not end up in the list of the next client.
    if (!m_communicator) return;
    for (const Ice::ConnectionPtr& held : m_connections)
        if (held == connection) return;
    m_connections.push_back(connection);
}

// Takes the client out of the fields under the lock, then destroys it without the lock. A second
// call finds no communicator and returns.
void CServerLink::DestroyIceClient()
{
    Ice::CommunicatorPtr communicator;
    // Released after the communicator's destruction (see m_connections).
    std::vector<Ice::ConnectionPtr> connections;
    {
        std::lock_guard<std::mutex> l(m_iceLock);
        communicator = std::move(m_communicator);
        m_communicator = nullptr;
        connections.swap(m_connections);
    }
    if (!communicator) return;
    try {
        // Waits for running callbacks to end. They may need m_iceLock in HoldConnection, so
        // holding it here would deadlock.
        communicator->destroy();
        if (m_print) Trace("Destroy ICE Client>>>>\r\n");
    } catch (const Ice::ConnectionRefusedException& e) {
        if (m_print) Trace("Destroy ICE Catch Exception\n%s\n", e.what());
    } catch (...) {
        if (m_print) Trace("Destroy ICE Catch Exception\n");
    }
}

// Blocks until the child has exited, so no zombie process is left.
void CServerLink::StopServerProcess()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Only an interrupted wait is repeated; another error means there is no child left to collect.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The system may give the number to another process once the child is reaped, so it must not
    // be signalled again.
    m_pid = -1;
}

bool CServerLink::ChildRunning()
{
    if (m_pid <= 0) return false;
    int status = 0;
    pid_t r;
    // With WNOHANG, 0 means the child still runs, its own pid means it has just been reaped, and a
    // negative result means there is no such child. The last two both clear m_pid.
    while ((r = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return true;
    m_pid = -1;
    return false;
}

// ---------------------------------------------------------------- forward

void CServerLink::DumpCmdData(const uint8_t* data, uint32_t length)
{
    // 1024 bytes are still dumped whole; of 1025, bytes 0 to 31 and 993 to 1024 are shown.
    if (length <= kDumpWhole) {
        m_trace.DumpBuf("The CmdData Following\n", data, length);
        return;
    }
    Trace("The CmdData Length=%d Bytes, More Than%d\n", int(length), int(kDumpWhole));
    Trace("Only the beginning and the end of the 32Bytes can be dumped\n");
    m_trace.DumpBuf("The Beginning of the 32Bytes\n", data, kDumpEnds);
    m_trace.DumpBuf("The End of the 32Bytes\n", data + length - kDumpEnds, kDumpEnds);
}

int CServerLink::ForwardServerDoCmd(const std::string& name, const uint8_t* payload, uint32_t length,
                                    std::vector<uint8_t>& response)
{
    // Emptied first, so the caller finds no old bytes after a failure or a reply without data.
    response.clear();
    RemotePylon::CmdResult data{0, int(length), {}};
    // With length 0 the payload pointer is not read.
    if (length) data.data.assign(payload, payload + length);
    if (m_print) {
        Trace("Client Query To Do Command \"%s\"\n", name.c_str());
        DumpCmdData(payload, length);
    }
    std::shared_ptr<RemotePylon::ServerPrx> server;
    {
        // The proxy is copied under the lock and called outside it, so callbacks can take the lock
        // during the wait. m_server stays set after the client is destroyed, so m_communicator
        // tells whether there is still a client.
        std::lock_guard<std::mutex> l(m_iceLock);
        if (m_communicator) server = m_server;
    }
    // The call goes through a promise of ours (see CCallPromise): a failure
    // reaches this thread as copied texts, never as Ice's exception object.
    using Promise = CCallPromise<RemotePylon::CmdResult>;
    Promise::Outcome end;
    try {
        // Without a client the exception is caught just below and reported like any failed call,
        // with -1.
        if (!server) throw Ice::CommunicatorDestroyedException(__FILE__, __LINE__);
        end = server->ServerDoCmdAsync<CCallPromise>(name, data)->Wait();
    } catch (...) {
        // Thrown on this thread, before the call was under way.
        end.failure = CIceFailure::Of(std::current_exception());
    }
    if (!end.replied) {
        const CIceFailure& f = end.failure;
        if (f.refused) {
            if (m_print) Trace("Sever Do Command \"%s\" Had An ConnectionRefused Exception:\n%s\n", name.c_str(), f.what.c_str());
            // The program is gone: every later command fails until a new start.
            DestroyIceClient();
        } else if (f.ice) {
            if (m_print) Trace("Sever Do Command \"%s\" Had An ICE Exception:\n%s\n", name.c_str(), f.what.c_str());
        } else {
            if (m_print) Trace("Sever Do Command \"%s\" Had An Unknown Exception:\n", name.c_str());
        }
        return -1;
    }
    RemotePylon::CmdResult& result = end.value;
    // With a size of 0 or less the response stays empty, but the result code is still returned.
    if (result.dataSize > 0) {
        // Never more than the bytes that really came.
        const size_t n = std::min(size_t(result.dataSize), result.data.size());
        // A stated size of 100 with 40 bytes present gives 40; a stated 10 gives 10.
        result.data.resize(n);
        response = std::move(result.data);
        if (m_print) {
            Trace("Server Do Command \"%s\" Returned\n", name.c_str());
            m_trace.DumpBuf("Response Data As Following\n", response.data(), uint32_t(response.size()));
        }
    }
    return result.retCode;
}

// ---------------------------------------------------------------- callbacks

RemotePylon::CmdResult CServerLink::DispatchClientDoCmd(const std::string& name, const RemotePylon::CmdResult& payload)
{
    // This -1 is what the server gets when there is no event sink or a printer finds the payload
    // too short.
    RemotePylon::CmdResult result{-1, 0, {}};
    // A negative size counts as 0, and a size beyond the bytes present is cut to them.
    const size_t n = payload.dataSize > 0 ? std::min(size_t(payload.dataSize), payload.data.size()) : 0;
    const std::vector<uint8_t> copy(payload.data.begin(), payload.data.begin() + long(n));
    // Payload fields are parsed only for the trace; the sink gets the bytes as they came.
    if (m_print) {
        Printer printer = nullptr;
        for (const auto& entry : m_printers) {
            if (entry.first == name) {
                printer = entry.second;
                break;
            }
        }
        if (printer) {
            try {
                CSerial in(copy.data(), uint32_t(copy.size()));
                (this->*printer)(in);
            } catch (const CQJException&) {
                // A payload too short for its callback: the call fails and
                // no event is fired.
                Trace("Server Query Client To Do Command \"%s\": the payload ends inside a field\n", name.c_str());
                m_trace.Flush();
                return result;
            }
        } else {
            Trace("Server Query Client To Do Command \"%s\"\n", name.c_str());
            m_trace.DumpBuf("CmdData is dump as following\n", copy.data(), uint32_t(copy.size()));
        }
    }
    // Read once, so the test and the call use the same pointer even if the container's thread
    // changes the sink in between.
    CUICtrlBase* sink = m_eventSink.load();
    if (!sink) return result;
    connector::QjVariant input;
    if (!copy.empty()) input = connector::QjVariant::Bytes(copy.data(), copy.size());
    connector::QjVariant response;
    // A sink that leaves the code alone thus answers 0.
    long code = 0;
    sink->FireClientDoCmd(name.c_str(), &input, &code, &response);
    input.Clear();
    result.retCode = int(code);
    // Only a byte array is sent back; a response of another type leaves the data empty and the
    // size 0.
    if (response.vt == connector::VT_ARRAY_UI1_) {
        result.data = std::move(response.bytes);
        result.dataSize = int(result.data.size());
    }
    response.Clear();
    return result;
}

void CServerLink::AdapterLines(uint32_t count, uint32_t word)
{
    // Each adapter has two bits, the first adapter the lowest, so a 32-bit word holds 16; going
    // further would shift by 32 or more, which is undefined. With count 3 and word 0x24 the lines
    // read Inactive, Busy and Pass.
    for (uint32_t a = 1; a <= count && a <= 16; ++a)
        Trace("Adapter[%02d]: %s\n", int(a), AdapterState(word >> (2 * (a - 1))));
}

void CServerLink::PrintOutput(CSerial& in)
{
    if (m_logOutputEn) {
        uint8_t level = 0;
        // The level and site are read only to reach the text behind them. No line end is added
        // here, so the line ends only if the text brings one.
        CString site, text;
        in >> level >> site >> text;
        Trace("%sLog: %s", Stamp().c_str(), text.GetString());
    }
    m_trace.Flush();
}

void CServerLink::PrintSetProgress(CSerial& in)
{
    if (m_logSetProgressEn) {
        CString site;
        uint32_t a = 0, b = 0;
        in >> site >> a >> b;
        Trace("%s=========Server Query To Do \"SetProgress\"==========\n", Stamp().c_str());
        // A total of 0 gives 0%. The product is taken in 64 bits, since 50000000 * 100 no longer
        // fits in 32. The division rounds down: 3 of 8 gives 37.
        const uint64_t percent = b == 0 ? 0 : uint64_t(a) * 100 / b;
        Trace("Site SN  : %s, Current Progress: %d%%\n", site.GetString(), int(percent));
    }
    m_trace.Flush();
}

void CServerLink::PrintSetStatus(CSerial& in)
{
    CString site;
    uint32_t count = 0, word = 0;
    in >> site >> count >> word;
    Trace("%s=========Server Query To Do \"SetStatus\"==========\n", Stamp().c_str());
    // The count is printed as received, though at most 16 adapter lines follow.
    Trace("Site SN    : %s, Adapter Count: %d\n", site.GetString(), int(count));
    AdapterLines(count, word);
    m_trace.Flush();
}

void CServerLink::PrintSetJobResult(CSerial& in)
{
    Trace("%s=========Server Query To Do \"SetJobResult\"==========\n", Stamp().c_str());
    // Dumped before any field is read, so a payload that ends too early still leaves its bytes in
    // the trace.
    m_trace.DumpBuf("===Original Data===\n", in.GetData(), in.GetLength());
    CString site, command;
    uint32_t count = 0, word = 0;
    in >> site >> command >> count >> word;
    Trace("Site SN    : %s, Command: %s, Adapter Count:%d\n", site.GetString(), command.GetString(), int(count));
    AdapterLines(count, word);
    m_trace.Flush();
}

void CServerLink::PrintDoCustom(CSerial& in)
{
    CString site;
    uint32_t tag = 0, size = 0;
    in >> site >> tag >> size;
    Trace("%s=========Server Query To Do \"DoCustom\"==========\n", Stamp().c_str());
    Trace("Site SN     : %s\n", site.GetString());
    Trace("TagID      : 0x%08X\n", tag);
    // This is the size stated in the payload; the dump below takes its length from the stream
    // instead.
    Trace("TagDataSize: 0x%X\n", size);
    m_trace.DumpBuf("Tag Data\n", in.GetData(), in.GetLength());
    m_trace.Flush();
}

void CServerLink::PrintSetInitResult(CSerial& in)
{
    uint8_t count = 0;
    in >> count;
    Trace("%s=========Server Query To Do \"SetInitResult\"==========\n", Stamp().c_str());
    Trace("Site Count   : %d\n", int(count));
    // Each entry is traced as soon as it is read, so if the payload ends early the complete
    // entries before that point are already in the trace.
    for (uint8_t i = 0; i < count; ++i) {
        CString site;
        uint32_t result = 0;
        in >> site >> result;
        Trace("Site SN     : %s\n", site.GetString());
        Trace("InitResult : %d\n", int(result));
    }
    m_trace.Flush();
}
