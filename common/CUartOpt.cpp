/*
 * Runs a serial port with one reader thread beside the threads that write. OpenDevice opens and
 * programs the device, then posts a single message that keeps the reader in its loop, where the
 * input is cut into CR-ended lines for the receive listeners. m_closed is the switch both sides
 * look at: it is cleared before the settings are applied and set again by Close, which wakes and
 * stops the reader before it closes the device.
 */
#include "CUartOpt.h"

#include <cstring>
#include <mutex>

CUartOpt::CUartOpt() { ResetSettings(); }

CUartOpt::~CUartOpt()
{
    // The reader calls the listeners, so it is ended before their lists are emptied.
    Close();
    ClearDelegates(m_recvListeners);
    ClearDelegates(m_sendListeners);
}

void CUartOpt::ResetSettings()
{
    m_settings.baud = 115200;
    m_settings.parity = 1;
    m_settings.stopBits = 0;
    m_settings.dataBits = 8;
    m_settings.handshake = 0;
}

void CUartOpt::PrintWinError(CString name, uint32_t code)
{
    // The code is read as an errno value; 0 has no text and takes the short form below.
    const char* text = code ? std::strerror(int(code)) : nullptr;
    if (text && *text)
        PrintLog(2, "COM Error: %s failure: (0x%08X) %s\r\n", name.GetString(), code, text);
    else
        PrintLog(2, "COM Error: %s failure: (0x%08X)\r\n", name.GetString(), code);
}

int CUartOpt::Open(int port)
{
    const std::string table = m_portTable.empty() ? CSerialPort::DefaultPortTable() : m_portTable;
    return OpenDevice(port, CSerialPort::DeviceOfPort(port, table));
}

int CUartOpt::OpenDevice(int port, const std::string& device)
{
    Close();
    m_port = port;
    if (m_dev.Open(device) != 0) {
        PrintWinError("Open com", uint32_t(m_dev.LastError()));
        return -2;
    }
    if (m_dev.Purge() != 0) {
        PrintLog(2, "PurgeComn failed");
        m_dev.Close();
        return -4;
    }
    m_line.clear();
    // Cleared before the settings go out, because ApplySettings refuses a port that is marked
    // closed.
    m_closed = 0;
    if (ApplySettings(m_settings) != 0) {
        m_closed = 1;
        m_dev.Close();
        return -4;
    }
    m_dev.Purge();
    // The worker reads handler and context when a message arrives, so both are in place before
    // Start and Post.
    m_reader.m_handler = &CUartOpt::ReaderProc;
    m_reader.m_context = this;
    if (!m_reader.Start() || !m_reader.Post(kMsgStartReading)) {
        PrintLog(2, "Create read event failed");
        m_closed = 1;
        m_reader.Stop();
        m_dev.Close();
        return -5;
    }
    return 0;
}

int CUartOpt::ApplySettings(const UartSettings& settings)
{
    // The record is kept even when the port is closed, so the next open programs the port with it.
    if (&settings != &m_settings) m_settings = settings;
    if (m_closed) {
        PrintLog(2, "Please Open Com First");
        return -4;
    }
    SerialLineParams p;
    p.baud = m_settings.baud;
    p.parity = m_settings.parity;
    p.stopBits = m_settings.stopBits;
    p.dataBits = m_settings.dataBits;
    p.handshake = m_settings.handshake;
    std::lock_guard<CCriticalSection> l(m_writeLock);
    if (m_dev.Apply(p) != 0) {
        PrintLog(2, "SetCommState failed");
        return -4;
    }
    return 0;
}

int CUartOpt::Purge()
{
    if (m_closed) return -1;
    std::lock_guard<CCriticalSection> l(m_writeLock);
    return m_dev.Purge();
}

int CUartOpt::Write(const uint8_t* data, int length)
{
    if (length < 0) length = 0;
    UartPackage pack;
    pack.kind = kUartPackSend;
    pack.bytes.assign(data, data + length);
    // The listeners run outside the write lock and hear of the package even if the port then
    // proves closed.
    InvokeDelegates(m_sendListeners, &pack);
    std::lock_guard<CCriticalSection> l(m_writeLock);
    if (m_dumpEn) {
        PrintLog(1, "Dump Uart Package To Be Sent");
        PrintHex(1, data, length, 16);
    }
    if (m_closed || !m_dev.IsOpen()) return -1;
    // Counted before the bytes go out: whatever answers them is taken after.
    m_writes.fetch_add(1);
    return m_dev.Write(data, size_t(length));
}

int CUartOpt::Close()
{
    // A repeated call returns at once, unless the device is still open and has to be closed after
    // all.
    if (m_closed.exchange(1) && !m_dev.IsOpen()) return 0;
    // Wake the reader and any writer first, then wait for the reader, then
    // let go of the device under the write lock so no write is inside it.
    m_dev.Wake();
    m_reader.Stop();
    std::lock_guard<CCriticalSection> l(m_writeLock);
    m_dev.Close();
    return 0;
}

int CUartOpt::ReaderProc(const MSG& msg, void* context)
{
    auto* self = static_cast<CUartOpt*>(context);
    if (msg.message != kMsgStartReading) return 0;
    // The loop holds the worker inside this one message, so a posted WM_QUIT is not fetched here;
    // m_closed or a device error has to end it.
    while (self->ReadAvailable() == 0) {
    }
    return 1;
}

int CUartOpt::ReadAvailable()
{
    if (m_closed) return -2;
    // Input is waited for first and marked as in hand before it is taken, so
    // that it is always either in the device or in hand until delivered.
    const int ready = m_dev.WaitReadable(-1);
    if (ready == 0) return 0;
    if (ready < 0) return -2;
    struct InHand {
        std::atomic<bool>& flag;
        explicit InHand(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~InHand() { flag = false; }
    } inHand(m_reading);
    uint8_t buffer[kReadChunk];
    const int got = m_dev.Read(buffer, sizeof buffer, 0);
    if (got == 0) return 0;
    if (got < 0) return -2;
    if (m_dumpEn) {
        PrintLog(1, "GetPackFromUart:Bytes=%d", got);
        PrintHex(1, buffer, got, 16);
    }
    // Every complete line of the read is delivered; what follows the last CR
    // waits for the rest of its line.
    for (int i = 0; i < got; ++i) {
        // The write count is taken at the first byte of a line, so a write begun while the line is
        // still arriving is not counted as coming before it.
        if (m_line.empty()) m_lineWrites = m_writes.load();
        m_line.push_back(buffer[i]);
        if (buffer[i] == '\r') {
            // The CR is tested before the length, so a line of 1023 bytes and its CR is still
            // delivered.
            DeliverLine();
        } else if (m_line.size() >= kMaxLine) {
            PrintLog(2, "Uart line longer than %u bytes without CR, dropped", unsigned(kMaxLine));
            m_line.clear();
        }
    }
    m_lineBegun = !m_line.empty();
    return 0;
}

void CUartOpt::DeliverLine()
{
    UartPackage pack;
    pack.kind = kUartPackRecv;
    // The swap hands over the bytes, CR included, without copying them.
    pack.bytes.swap(m_line);
    pack.writesBefore = m_lineWrites;
    m_line.clear();
    InvokeDelegates(m_recvListeners, &pack);
}
