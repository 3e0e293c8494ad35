/*
 * Opens a serial device for exclusive use, sets its line parameters and moves bytes with poll on a
 * non-blocking descriptor. Open comes first, then Apply, then reads and writes. Every wait also
 * watches an event descriptor, through which Wake and Close end a Read or Write that is blocked on
 * another thread. Once woken, the port stays so until the next successful Open.
 */
#include "SerialPort.h"

#include "AppDir.h"
#include "IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {
struct BaudEntry {
    uint32_t rate;
    speed_t code;
};
const BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Only listed rates are accepted; another one is refused rather than rounded to a neighbour.
bool SpeedOf(uint32_t baud, speed_t& out)
{
    for (const auto& e : kBauds)
        if (e.rate == baud) {
            out = e.code;
            return true;
        }
    return false;
}
} // namespace

CSerialPort::~CSerialPort() { Close(); }

std::string CSerialPort::DefaultPortTable() { return AppDir() + "/data/ComPorts.ini"; }

// Port 3 looks up "COM3" and falls back to "ttyS2", giving "/dev/ttyS2". An entry that starts with
// '/' is used as it is. The result is empty for a port below 1 without an entry, and Open then
// reports ENOENT.
std::string CSerialPort::DeviceOfPort(int port, const std::string& tableFile)
{
    const std::string key = "COM" + std::to_string(port);
    const std::string fallback = port >= 1 ? "ttyS" + std::to_string(port - 1) : std::string();
    char value[512] = {0};
    GetPrivateProfileString("ComPorts", key.c_str(), fallback.c_str(), value, sizeof value, tableFile.c_str());
    std::string device = value;
    if (device.empty()) return device;
    if (device[0] != '/') device = "/dev/" + device;
    return device;
}

int CSerialPort::Open(const std::string& device)
{
    Close();
    m_lastError = 0;
    if (device.empty()) {
        m_lastError = ENOENT;
        return kOpenFailed;
    }
    // O_NOCTTY keeps the line from becoming the controlling terminal of the process. With
    // O_NONBLOCK the open does not wait for a carrier, and a full output buffer shows as EAGAIN,
    // on which Write relies.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return kOpenFailed;
    }
    // Not shared: refused while another process holds it, and nobody else
    // may open it while we do.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        // Taken before close, which could overwrite errno.
        m_lastError = errno ? errno : ENOTTY;
        ::close(fd);
        return kOpenFailed;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        m_lastError = errno;
        ::close(fd);
        return kOpenFailed;
    }
    // The members are set only when every step has succeeded, so a failed Open leaves the port
    // closed.
    m_fd = fd;
    m_wakeFd = wake;
    m_woken = false;
    return 0;
}

// Changes the settings read from the driver instead of building them from nothing. On false, tio
// may be half changed and must not be applied.
bool CSerialPort::BuildTermios(const SerialLineParams& p, struct termios& tio)
{
    speed_t speed;
    if (!SpeedOf(p.baud, speed)) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (p.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return false;
    }
    switch (p.parity) {
    case 0: break;
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD makes it mark (1), and without PARODD it is
    // space (0).
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: return false;
    }
    switch (p.stopBits) {
    case 0: break;
    case 2: tio.c_cflag |= CSTOPB; break;
    default: return false;   // termios has no one and a half stop bits
    }
    switch (p.handshake) {
    case 0:
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case 1:
        tio.c_cflag |= CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case 5:
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag |= IXON | IXOFF;
        tio.c_iflag &= ~IXANY;
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
        break;
    default:
        if (p.handshake < 5) return false;   // DTR/DSR flow control has no termios form
        break;                                 // above 5: flow left as read
    }
    // A read returns at once with whatever is there; the waiting is done by poll in WaitReadable.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return true;
}

int CSerialPort::Apply(const SerialLineParams& params)
{
    if (m_fd < 0) return kRefused;
    struct termios tio;
    if (tcgetattr(m_fd, &tio) != 0) return kRefused;
    if (!BuildTermios(params, tio)) return kRefused;
    // A pseudo-terminal always runs 8 bits without parity (and may refuse
    // a record that asks otherwise): it gets what it keeps.
    const bool pty = IsPseudoTerminal();
    if (pty) tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB)) | CS8;
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) return kRefused;
    // tcsetattr succeeds when any part was taken: read back what matters.
    struct termios back;
    if (tcgetattr(m_fd, &back) != 0) return kRefused;
    // Just the bits that BuildTermios decides on are compared, as a driver may report others
    // differently.
    const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if ((back.c_cflag & mask) != (tio.c_cflag & mask) || cfgetospeed(&back) != cfgetospeed(&tio) ||
        (back.c_iflag & (IXON | IXOFF)) != (tio.c_iflag & (IXON | IXOFF)))
        return kRefused;
    return 0;
}

bool CSerialPort::IsPseudoTerminal() const
{
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;   // the Unix 98 pseudo-terminal slaves
}

// Drops both the input not yet read and the output not yet sent.
int CSerialPort::Purge()
{
    if (m_fd < 0) return -1;
    return tcflush(m_fd, TCIOFLUSH) == 0 ? 0 : -1;
}

// Returns the bytes got, which may be fewer than capacity, or the result of WaitReadable when no
// input came. The capacity must be above zero, because a read of 0 bytes counts as a failure.
int CSerialPort::Read(void* buffer, size_t capacity, int timeoutMs)
{
    for (;;) {
        const int ready = WaitReadable(timeoutMs);
        if (ready <= 0) return ready;
        const ssize_t got = ::read(m_fd, buffer, capacity);
        if (got > 0) return int(got);
        // The input may be gone again by the time of the read; the wait then starts over with the
        // full timeout.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return kReadFailed;
    }
}

int CSerialPort::WaitReadable(int timeoutMs)
{
    if (m_fd < 0 || m_woken) return kReadClosed;
    for (;;) {
        struct pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int n = poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kReadFailed;
        }
        // Looked at before the data, so a wake ends the wait even while input keeps arriving.
        if (m_woken || (fds[1].revents & POLLIN)) return kReadClosed;
        if (n == 0) return 0;
        // Input goes before the error bits, so bytes that came before a hang-up are still
        // delivered.
        if (fds[0].revents & POLLIN) return 1;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return kReadFailed;
    }
}

int CSerialPort::Pending() const
{
    // Loaded once, so the test and the ioctl use the same descriptor even if Close runs in
    // between.
    const int fd = m_fd.load();
    int n = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n;
}

// Blocks without a time limit until all bytes are taken, the port is woken or an error occurs. If
// the driver takes 60 of 100 bytes and then reports EAGAIN, poll waits for room and the other 40
// follow. A result below length means that it stopped early.
int CSerialPort::Write(const void* data, size_t length)
{
    if (m_fd < 0) return -1;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length && !m_woken) {
        const ssize_t n = ::write(m_fd, p + done, length - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            struct pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) break;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            continue;
        }
        break;
    }
    return int(done);
}

void CSerialPort::Wake()
{
    // Set before the event is written, so a thread that poll lets go finds the flag. The event is
    // not read back, so later polls return at once too.
    m_woken = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
}

void CSerialPort::Close()
{
    // Makes a repeated Close harmless; Open and the destructor call it whatever the state.
    if (m_fd < 0 && m_wakeFd < 0) return;
    Wake();
    // Marked closed before it is: a Pending on another thread asks no
    // descriptor that is closed meanwhile.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        // A pseudo-terminal keeps its exclusive mode while the other side
        // stays open: give it up so the port can be opened again.
        ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}
