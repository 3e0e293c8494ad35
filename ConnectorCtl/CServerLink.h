// What one control holds of the program it started: the child process,
// the Ice client (communicator, server proxy, callback adapter), the trace
// switches and the event sink. Start, forward, callbacks and stop.
//
// Threads: start, forward and stop run on the container's thread; the
// callbacks arrive on the client adapter's dispatch thread. The fields the
// dispatch thread reads (event sink, print switch, log switches) are
// atomic; the Ice client is replaced only under m_iceLock.
#pragma once

#include "CCtlTrace.h"
#include "CUICtrlBase.h"
#include "common/platform/WaitScale.h"

#include "RemotePylon/RemotePylon.h"

#include <Ice/Ice.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class CSerial;

class CServerLink {
public:
    using Printer = void (CServerLink::*)(CSerial& payload);

    explicit CServerLink(CCtlTrace& trace);
    ~CServerLink();
    CServerLink(const CServerLink&) = delete;
    CServerLink& operator=(const CServerLink&) = delete;

    // Starts the program with "/Server Port=N Demo=D CharCode=C", waits for
    // its ready semaphore, connects and registers the callback object.
    // 0; -1 the program could not be started (or its path is too long);
    // -2 the server was not reachable twice; -3 no server proxy; or
    // SetupCallback's non-zero result. A program started earlier by this
    // link is stopped and reaped first.
    int StartServerProcess(const std::string& path, int demo, int charCode, uint32_t port);
    // 0 when the ready semaphore (opened before the program started, so
    // that its release is never lost) is signalled within the wait, else -1.
    int WaitServerReady(sem_t* ready);
    int CreateIceClient(uint32_t port);
    void DestroyIceClient();
    // SIGTERM to the program and its exit collected; nothing without one.
    void StopServerProcess();
    // The command's result code; -1 when the call failed in the Ice layer.
    int ForwardServerDoCmd(const std::string& name, const uint8_t* payload, uint32_t length,
                           std::vector<uint8_t>& response);
    // Keeps a connection of the Ice client (to the server, or the server's
    // connection to the callback adapter) until the client is destroyed.
    void HoldConnection(const Ice::ConnectionPtr& connection);
    // The callback's dispatch, for CRmtClient.
    RemotePylon::CmdResult DispatchClientDoCmd(const std::string& name, const RemotePylon::CmdResult& payload);

    pid_t ChildPid() const { return m_pid; }
    // Whether the started program still runs; an ended one is reaped here.
    bool ChildRunning();
    void SetEventSink(CUICtrlBase* sink) { m_eventSink = sink; }
    void SetPrint(int on) { m_print = on; }
    int Print() const { return m_print; }
    void SetLogSwitches(int output, int progress)
    {
        m_logOutputEn = output;
        m_logSetProgressEn = progress;
    }
    // The wait for the ready semaphore (5000 ms, longer in a sanitizer build,
    // unless a test sets another).
    void SetReadyWaitMs(int ms) { m_readyWaitMs = ms; }
    // The printer table, in its order.
    const std::vector<std::pair<std::string, Printer>>& Printers() const { return m_printers; }

    // The printers of the six common callbacks.
    void PrintOutput(CSerial& in);
    void PrintSetProgress(CSerial& in);
    void PrintSetStatus(CSerial& in);
    void PrintSetJobResult(CSerial& in);
    void PrintDoCustom(CSerial& in);
    void PrintSetInitResult(CSerial& in);

private:
    void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void DumpCmdData(const uint8_t* data, uint32_t length);
    void AdapterLines(uint32_t count, uint32_t word);
    std::string Stamp() const;

    CCtlTrace& m_trace;
    pid_t m_pid = -1;
    std::atomic<int> m_logOutputEn{1};
    std::atomic<int> m_logSetProgressEn{1};
    std::mutex m_iceLock;
    Ice::CommunicatorPtr m_communicator;              // under m_iceLock
    // The proxy every call goes through, kept from before its first call
    // and replaced only after its communicator has been destroyed, for the
    // reason given for m_connections.
    std::shared_ptr<RemotePylon::ServerPrx> m_server; // under m_iceLock
    // The client's connections, let go only after the communicator's
    // destruction has joined Ice's threads: the last reference to each then
    // goes on the destroying thread, after everything Ice's threads did with
    // it. (Left to Ice, the thread that ended a connection may drop the last
    // reference while the destroying thread still returns from its wait for
    // that connection, ordered only by Ice's own reference count.)
    std::vector<Ice::ConnectionPtr> m_connections;   // under m_iceLock
    std::atomic<int> m_print{0};
    std::atomic<CUICtrlBase*> m_eventSink{nullptr};
    std::vector<std::pair<std::string, Printer>> m_printers;
    int m_readyWaitMs = 5000 * kWaitScale;
};
