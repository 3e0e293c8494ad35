#include "CWorkThread.h"
#include "CrashDump.h"
#include "common/platform/TimeUtil.h"

#include <system_error>

CWorkThread::~CWorkThread()
{
    Stop();
    if (m_thread.joinable()) {
        // Only reached when the worker destroys its own object from its
        // handler; it cannot wait for itself.
        if (m_thread.get_id() == std::this_thread::get_id()) m_thread.detach();
        else m_thread.join();
    }
}

void CWorkThread::JoinEnded()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

int CWorkThread::Start()
{
    for (int i = 0; i < 3 && m_threadId.load() != 0; ++i) Sleep(400);
    DWORD id = m_threadId.load();
    if (id != 0) {
        m_lastError.Format("Wait Thread Exit Failed, dwThreadID=0x%08X", id);
        return 0;
    }
    // A worker that ended by itself has cleared its id as its last step;
    // collect it before the object starts the next one.
    JoinEnded();

    CEvent ready(false, false);
    try {
        m_thread = std::thread([this, &ready] {
            // So that a stack overflow in a worker still leaves a crash record.
            InstallCrashAltStack();
            int code = ThreadProc(this, &ready);
            m_exitCode.store(code);
            m_threadId.store(0);
        });
    } catch (const std::system_error&) {
        m_lastError = "Create Thread Failed";
        return 0;
    }
    ready.Wait(INFINITE);
    return 1;
}

int CWorkThread::ThreadProc(CWorkThread* self, CEvent* ready)
{
    // The queue must exist before the owner learns the id, or posts made
    // right after Start could be lost.
    MSG msg;
    PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    self->m_threadId.store(GetCurrentThreadId());
    ready->Set();

    for (;;) {
        int r = GetMessage(&msg, nullptr, 0, 0);
        if (r == 0) return 0;
        if (r == -1) return -1;
        WorkThreadHandler handler = self->m_handler;
        if (!handler) return -1;
        int code = handler(msg, self->m_context);
        if (code != 0) return code;
    }
}

bool CWorkThread::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD id = m_threadId.load();
    return id != 0 && PostThreadMessage(id, message, wParam, lParam);
}

int CWorkThread::Stop()
{
    DWORD id = m_threadId.load();
    if (id == 0) {
        JoinEnded();
        return 1;
    }
    DebugPrint("Wait Thread ID=0x%X QUIT 0000000", id);
    if (!PostThreadMessage(id, WM_QUIT, 0, 0)) {
        DebugPrint("Thread post message WM_QUIT failed, ErrNo=0x%x", GetPostError());
    } else {
        DebugPrint("Wait Thread ID=0x%X QUIT 111111", id);
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
            m_thread.join();
            m_threadId.store(0);
        }
    }
    DebugPrint("Wait Thread ID=0x%X QUIT 222222", m_threadId.load());
    return 1;
}
