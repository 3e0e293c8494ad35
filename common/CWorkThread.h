// A worker thread with its own message queue. The owner sets the handler and
// the context, starts the worker and hands it work by posting thread
// messages to its id; the handler runs once per message, in arrival order,
// until it returns non-zero or the worker receives WM_QUIT.
#pragma once

#include "CLogMsg.h"
#include "common/platform/CString.h"
#include "common/platform/Sync.h"
#include "common/platform/WinMsg.h"

#include <atomic>
#include <cstdint>
#include <thread>

// 0 goes on; any other value ends the worker with that value as exit code.
typedef int (*WorkThreadHandler)(const MSG& msg, void* context);

class CWorkThread : public CLogMsg {
public:
    CWorkThread() = default;
    ~CWorkThread() override;
    CWorkThread(const CWorkThread&) = delete;
    CWorkThread& operator=(const CWorkThread&) = delete;

    // 1 once the worker runs and its queue exists (posts right afterwards
    // are not lost); 0 with the reason in m_lastError.
    int Start();
    // Queues WM_QUIT behind the work already posted and waits for the
    // worker; always 1. Called from another thread than the worker.
    int Stop();

    DWORD GetThreadId() const { return m_threadId.load(); }
    bool IsRunning() const { return m_threadId.load() != 0; }
    // PostThreadMessage to this worker; false when it does not run.
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Exit code of the last worker that ended.
    int GetExitCode() const { return m_exitCode.load(); }
    const CString& GetLastErrorText() const { return m_lastError; }

    // Set by the owner before Start.
    void* m_context = nullptr;
    WorkThreadHandler m_handler = nullptr;
    CString m_lastError;

private:
    static int ThreadProc(CWorkThread* self, CEvent* ready);
    void JoinEnded();

    std::atomic<DWORD> m_threadId{0};
    std::atomic<int> m_exitCode{0};
    std::thread m_thread;
};
