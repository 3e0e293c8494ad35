// The two bulk pipes of a USB programmer: the read pipe "<path>\PIPE00" and
// the write pipe "<path>\PIPE01". A read is given up after 10 s, a write
// after 1 s, or sooner when the caller says so; a transfer that does not
// complete is cancelled and fails.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "common/platform/UsbHost.h"

#include <cstdint>
#include <memory>
#include <mutex>

constexpr uint32_t kUsbReadTimeoutMs = 10000;
constexpr uint32_t kUsbWriteTimeoutMs = 1000;

class CUSBBulk : public CLogMsg {
public:
    CUSBBulk() = default;
    ~CUSBBulk() override;
    CUSBBulk(const CUSBBulk&) = delete;
    CUSBBulk& operator=(const CUSBBulk&) = delete;

    // 1 when both pipes opened, else 0; a pipe that did open stays open
    // until Close.
    int Open(const CString& devicePath);
    void Close();
    int Read(uint8_t* buffer, uint32_t size, uint32_t* count, uint32_t timeoutMs = kUsbReadTimeoutMs);
    int Write(const uint8_t* bytes, uint32_t length, uint32_t* count, uint32_t timeoutMs = kUsbWriteTimeoutMs);
private:
    // A transfer holds its pipe for as long as it runs, so closing the pipes
    // from another thread never pulls one from under it.
    std::shared_ptr<IUsbPipe> Pipe(bool read);

    std::mutex m_mx;
    std::shared_ptr<IUsbPipe> m_read;
    std::shared_ptr<IUsbPipe> m_write;
};
