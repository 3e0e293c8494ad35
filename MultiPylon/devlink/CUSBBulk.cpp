/*
 * Moves raw bytes over two USB pipes, one for each direction, which Open gets from the USB host
 * and Close lets go. Read and Write take their own reference through Pipe and run the transfer
 * without the mutex, which guards just the two pointers, so both directions can be busy at once.
 * Without a pipe, a transfer logs and returns 0.
 */
#include "CUSBBulk.h"
#include "CUsbLibHost.h"

CUSBBulk::~CUSBBulk() { Close(); }

int CUSBBulk::Open(const CString& devicePath)
{
    IUsbHost* host = GetUsbHost();
    if (!host) return 0;
    // Each call names the pipes in its own buffers.
    std::string readName = devicePath.str() + "\\PIPE00";
    std::string writeName = devicePath.str() + "\\PIPE01";
    std::shared_ptr<IUsbPipe> read = host->OpenPipe(readName);
    std::shared_ptr<IUsbPipe> write = host->OpenPipe(writeName);
    // Both opens are done before locking, so a slow one does not hold up Pipe or Close. A null
    // result is stored too: a failed reopen drops the earlier pipe.
    std::lock_guard<std::mutex> l(m_mx);
    m_read = std::move(read);
    m_write = std::move(write);
    return m_read && m_write ? 1 : 0;
}

void CUSBBulk::Close()
{
    // Declared outside the locked block, so a last reference is released after the mutex is. A
    // second Close swaps nulls.
    std::shared_ptr<IUsbPipe> read, write;
    {
        std::lock_guard<std::mutex> l(m_mx);
        read.swap(m_read);
        write.swap(m_write);
    }
}

std::shared_ptr<IUsbPipe> CUSBBulk::Pipe(bool read)
{
    std::lock_guard<std::mutex> l(m_mx);
    return read ? m_read : m_write;
}

int CUSBBulk::Read(uint8_t* buffer, uint32_t size, uint32_t* count, uint32_t timeoutMs)
{
    if (!buffer) {
        PrintLog(LOG_ERROR, "USBBulk Read Buffer=NULL\n");
        return 0;
    }
    std::shared_ptr<IUsbPipe> pipe = Pipe(true);
    if (!pipe) {
        PrintLog(LOG_ERROR, "USBBulk Read Handle=NULL\n");
        return 0;
    }
    uint32_t n = 0;
    uint32_t err = pipe->Transfer(buffer, size, &n, timeoutMs);
    // On failure count keeps the caller's old value.
    if (err == USB_ERROR_SUCCESS) {
        if (count) *count = n;
        return 1;
    }
    UsbSetLastError(err);
    if (err == USB_ERROR_SEM_TIMEOUT) PrintLog(LOG_ERROR, "USBBulk Read Error IO Pending\n");
    else PrintLog(LOG_ERROR, "USBBulk Read Error\n");
    return 0;
}

int CUSBBulk::Write(const uint8_t* bytes, uint32_t length, uint32_t* count, uint32_t timeoutMs)
{
    if (!bytes) {
        PrintLog(LOG_ERROR, "USBBulk Write Buffer=NULL\n");
        return 0;
    }
    std::shared_ptr<IUsbPipe> pipe = Pipe(false);
    if (!pipe) {
        PrintLog(LOG_ERROR, "USBBulk Write Handle=NULL\n");
        return 0;
    }
    uint32_t n = 0;
    // The pipe only reads from the buffer; the interface is shared with reads.
    uint32_t err = pipe->Transfer(const_cast<uint8_t*>(bytes), length, &n, timeoutMs);
    // n is not compared with length, so callers must check count for a short write.
    if (err == USB_ERROR_SUCCESS) {
        if (count) *count = n;
        return 1;
    }
    UsbSetLastError(err);
    if (err == USB_ERROR_SEM_TIMEOUT) PrintLog(LOG_ERROR, "USBBulk Write Error IO Pending\n");
    else PrintLog(LOG_ERROR, "USBBulk Write Error\n");
    return 0;
}
