// Thread messages as the program's workers expect them: every thread that
// asks for it gets its own queue, other threads post {message number, word
// parameter, long parameter} to it by thread id, and WM_QUIT ends the
// receiving loop. Posting to a window is the GUI layer's business (a queued
// Qt event carrying the same three values); this layer knows threads only.
#pragma once

#include <cstdint>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using HWND = void*;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Reported by PostThreadMessage when no queue exists for the id.
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// Id of the calling thread (the kernel's thread id; never 0).
DWORD GetCurrentThreadId();

// Queues a message for the thread; false when that thread has no queue
// (never asked for one, or ended). The reason is left for GetPostError.
bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// System error code of the calling thread's last failed post.
DWORD GetPostError();

// Waits for the next message of the calling thread, creating its queue when
// it has none. 0 for WM_QUIT, 1 for any other message. Messages outside
// [filterMin, filterMax] stay queued unless both are 0.
int GetMessage(MSG* msg, HWND hwnd = nullptr, UINT filterMin = 0, UINT filterMax = 0);
// Looks at the queue without waiting, creating it when there is none;
// true when a message in the range was there (removed with PM_REMOVE).
bool PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// Creates the calling thread's queue now; it goes away when the thread ends.
void EnsureThreadQueue();
