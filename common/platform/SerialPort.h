// A serial port over termios, standing in for a COM port. Port n is the
// device that data/ComPorts.ini beside the program names under [ComPorts]
// COM<n> (default /dev/ttyS<n-1>). The port is opened exclusively and raw;
// reads wait in poll() and an eventfd wakes every waiting read or write when
// the port is being closed, so a reader thread never spins.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct termios;

// Line parameters of a port, in the values the settings use.
struct SerialLineParams {
    uint32_t baud = 115200;
    uint16_t parity = 1;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint16_t stopBits = 0;    // 0 one, 2 two (1, one and a half, is refused)
    uint16_t dataBits = 8;    // 5..8
    uint16_t handshake = 0;   // 0 none, 1 RTS/CTS, 5 XON/XOFF; 2-4 refused; above 5 flow left as read
};

class CSerialPort {
public:
    static constexpr int kOpenFailed = -2;     // the device cannot be opened (missing, not a tty, held)
    static constexpr int kRefused = -4;        // the line parameters are refused
    static constexpr int kReadClosed = -1;     // the port is closed or being closed
    static constexpr int kReadFailed = -2;     // the device reported an error or hung up

    CSerialPort() = default;
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Device path of COM port n from the port table file (an absolute path
    // in the file is taken as it is, a bare name is under /dev).
    static std::string DeviceOfPort(int port, const std::string& tableFile);
    // The port table beside the program: <program folder>/data/ComPorts.ini.
    static std::string DefaultPortTable();

    // 0, or kOpenFailed with errno left in LastError().
    int Open(const std::string& device);
    // Programs the line raw with these parameters and reads them back:
    // 0, or kRefused (also when the port is not open).
    int Apply(const SerialLineParams& params);
    // Discards both queues; -1 when not open.
    int Purge();
    // Waits up to timeoutMs (negative: without limit) for input and reads at
    // most capacity bytes: the count (> 0), 0 on timeout, kReadClosed when
    // woken by Close, kReadFailed on an error or hang-up.
    int Read(void* buffer, size_t capacity, int timeoutMs);
    // Waits up to timeoutMs (negative: without limit) for input without
    // taking it: 1 when there is input, 0 on timeout, kReadClosed when woken
    // by Close, kReadFailed on an error or hang-up.
    int WaitReadable(int timeoutMs);
    // Bytes that have come and wait to be read; 0 when not open. May be
    // asked while another thread closes the port.
    int Pending() const;
    // Writes all bytes, waiting while the line holds them back: the count
    // written (less than length when the port failed or is being closed),
    // -1 when the port is not open.
    int Write(const void* data, size_t length);
    // Wakes every waiting Read and Write; they return at once from now on.
    void Wake();
    // Wakes the waiters and closes the device. The caller makes sure no
    // thread is still inside Read or Write (stop the reader first).
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The device is the slave side of a pseudo-terminal (a simulated line).
    bool IsPseudoTerminal() const;
    int LastError() const { return m_lastError; }
    int Fd() const { return m_fd; }

    // The termios record for these parameters applied to base; false when a
    // value is refused.
    static bool BuildTermios(const SerialLineParams& params, struct termios& tio);

private:
    // Pending reads it while another thread may close the port.
    std::atomic<int> m_fd{-1};
    int m_wakeFd = -1;
    int m_lastError = 0;
    std::atomic<bool> m_woken{false};
};
