// One entry of the server's pool: the client address it serves, the socket
// of its current connection and the two threads that serve it (frames and
// heartbeat monitor). A slot keeps its address after a cut, so the same
// client gets it back when it connects again.
#pragma once

#include "common/CNetSocket.h"
#include "common/platform/CString.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct ClientSlot {
    int index = 0;
    CString ip;                               // empty until a client was assigned
    std::shared_ptr<CNetSocket> socket;
    std::thread receiver;
    std::thread heart;

    std::mutex lock;                          // the marks below
    std::condition_variable wake;
    bool heartMark = false;
    bool closed = false;                      // the peer closed, or the connection broke
    bool receiverDone = true;
    bool connected = false;                   // from assignment until cut
    std::atomic<bool> end{false};             // the slot's threads end
};
