// A handler's serial port: a reader thread collects the received characters
// into CR-terminated lines and hands each line to the received-line
// listeners; writes go out under a lock. The port is a termios device
// (common/platform/SerialPort) found by its COM number.
#pragma once

#include "UartSettings.h"
#include "common/CDelegate.h"
#include "common/CLogMsg.h"
#include "common/CWorkThread.h"
#include "common/platform/SerialPort.h"
#include "common/platform/Sync.h"

#include <atomic>
#include <string>
#include <vector>

class CUartOpt : public CLogMsg {
public:
    static constexpr UINT kMsgStartReading = 0x401;
    // A line longer than this without a CR is dropped.
    static constexpr size_t kMaxLine = 1024;
    // Bytes taken from the device per read.
    static constexpr size_t kReadChunk = 512;

    CUartOpt();
    ~CUartOpt() override;
    CUartOpt(const CUartOpt&) = delete;
    CUartOpt& operator=(const CUartOpt&) = delete;

    // Opens COM port n (the device the port table names) and starts the
    // reader: 0, -2 the port cannot be opened, -4 the current settings are
    // refused, -5 the reader cannot start.
    int Open(int port);
    // Opens a device by its path; the same results.
    int OpenDevice(int port, const std::string& device);
    // Copies the record (unless it is our own) and programs the port: 0, -4
    // refused; on a closed port "Please Open Com First" and -4.
    int ApplySettings(const UartSettings& settings);
    // Discards both queues; -1 when not open.
    int Purge();
    // Bytes written; 0 when the write failed, -1 when not open.
    int Write(const uint8_t* data, int length);
    // The writes begun on the port so far (each Write counts once, before
    // its bytes go out).
    uint64_t WritesBegun() const { return m_writes.load(); }
    // Stops the reader and closes the port; 0. Safe while other threads
    // write: they return at once with what they wrote.
    virtual int Close();
    int IsPortOpen() const { return !m_closed.load(); }
    void PrintWinError(CString name, uint32_t code) override;

    // The port table file ports are looked up in (data/ComPorts.ini beside
    // the program unless set).
    void SetPortTable(const std::string& path) { m_portTable = path; }
    void ResetSettings();
    const UartSettings& Settings() const { return m_settings; }
    int PortNumber() const { return m_port; }
    CSerialPort& Port() { return m_dev; }
    // Whether bytes that have come are not yet through the listeners: still
    // waiting in the device, or taken by the reader and not yet handed on
    // (a reader that a busy machine holds back).
    bool InputPending() const { return m_dev.Pending() > 0 || m_reading.load(); }
    // Whether the reader holds the first bytes of a line whose CR has not
    // come yet.
    bool LineBegun() const { return m_lineBegun.load(); }

    int m_dumpEn = 0;
    // Called with a UartPackage on the reader thread for every line; filled
    // before Open.
    CDelegateList m_recvListeners;
    // Called with a UartPackage before every write.
    CDelegateList m_sendListeners;

protected:
    UartSettings m_settings;

private:
    static int ReaderProc(const MSG& msg, void* context);
    // One read: 0 go on, non-zero the reader ends.
    int ReadAvailable();
    void DeliverLine();

    std::vector<uint8_t> m_line;        // reader thread only
    uint64_t m_lineWrites = 0;          // reader thread only: WritesBegun at the line's first byte
    std::atomic<bool> m_lineBegun{false};
    std::atomic<uint64_t> m_writes{0};
    CCriticalSection m_writeLock;
    CWorkThread m_reader;
    std::atomic<int> m_closed{1};
    // Set by the reader before it takes input, cleared once every line of
    // it has gone to the listeners.
    std::atomic<bool> m_reading{false};
    CSerialPort m_dev;
    int m_port = 0;
    std::string m_portTable;
};
