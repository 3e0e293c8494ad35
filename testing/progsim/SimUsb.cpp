/*
 * Plays the host side of USB for code written against IUsbHost and IUsbPipe, and carries the
 * transfers to simulated sites over TCP. The first pipe opened on a device connects its link and
 * the last one closed ends it. Pipe 1 takes a 32-byte command block and then the data of a write;
 * pipe 0 gives a package and the status block, and the device's phase enforces that order. Bytes
 * from the site move from rx through assembling and messages into current, from which reads are
 * cut. The host's lock and a device's lock are never held together.
 */
#include "SimUsb.h"
#include "common/platform/LeBytes.h"
#include "ProgSim.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace progsim {

namespace {
// 65512 bytes of payload and 23 of framing (21 before it, 2 after) make 65535, the most a
// package's 16-bit length field can carry.
constexpr uint32_t kMaxPayload = 65512;
constexpr uint32_t kOverhead = 23;

uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
} // namespace

// State of one device, shared by the host's lists and the open pipes, so it lives on after Unplug
// while a pipe holds it. Link, phase and buffers are used under mx, which a transfer keeps even
// while it waits; the atomics can be set meanwhile.
struct FakeUsbHost::Device {
    int id = 0;
    std::string hardwareIds, enumerator, location, path;
    // Not owned. CloseLink still calls it when the last pipe goes, so the site has to outlive the
    // pipes.
    SimSite* site = nullptr;
    std::atomic<bool> present{true};
    std::atomic<uint32_t> statusLength{32};
    std::atomic<uint32_t> trickle{0};

    std::mutex mx;  // one transfer at a time
    int openPipes = 0;
    int tcp = -1;
    // Command expects a command block on pipe 1, Data the transfer that block announced, Status a
    // read on pipe 0. A transfer out of turn fails and leads back to Command.
    enum class Phase { Command, Data, Status } phase = Phase::Command;
    UsbCommandBlock cbw{};
    std::vector<UsbCommandBlock> blocks;
    // From the site: raw bytes not yet cut into packages, whole messages,
    // and the message being handed to the host.
    std::vector<uint8_t> rx;
    std::vector<uint8_t> assembling;
    uint32_t assemblingLength = 0;
    std::deque<std::vector<uint8_t>> messages;
    std::vector<uint8_t> current;
    size_t currentAt = 0;
    uint32_t currentIndex = 0;
    uint16_t sequence = 1;

    // Can run twice for one device, from Unplug and again from the last FakePipe to go; the second
    // call finds no socket left to close. Unread and half-received messages are dropped so that
    // they cannot turn up on the next link. The caller holds mx.
    void CloseLink()
    {
        if (tcp >= 0) {
            shutdown(tcp, SHUT_RDWR);
            close(tcp);
            tcp = -1;
        }
        if (site) site->SetUsbTransport(false);
        phase = Phase::Command;
        rx.clear();
        assembling.clear();
        assemblingLength = 0;
        messages.clear();
        current.clear();
        currentAt = 0;
    }

    // Connects for the first pipe and returns at once for the second, which shares the socket.
    // With no site it succeeds and leaves tcp at -1, which makes later writes vanish and reads
    // time out. The caller holds mx.
    bool OpenLink()
    {
        if (!site || tcp >= 0) return true;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(site->Port());
        if (inet_pton(AF_INET, site->Address().c_str(), &a.sin_addr) != 1 ||
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return false;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        tcp = fd;
        site->SetUsbTransport(true);
        return true;
    }

    // Cuts whole packages off the received bytes into messages.
    void TakePackages()
    {
        // TCP splits and joins packages freely, so whole ones are stepped over with at and the
        // remainder stays in rx for the next call. Package index and count are not looked at, as
        // TCP keeps the order.
        size_t at = 0;
        while (rx.size() - at >= 21) {
            const uint8_t* p = rx.data() + at;
            const uint16_t length = Get16(p + 4);
            if (length < kOverhead) {  // not a package: drop what came
                rx.clear();
                return;
            }
            if (rx.size() - at < length) break;
            const uint32_t messageLength = Get32(p + 7);
            // Limits the payload to what the package can hold: a length of 123 leaves at most 100
            // bytes, whatever offset 19 says, so the insert stays within the received bytes.
            const uint16_t payload = std::min<uint16_t>(Get16(p + 19), uint16_t(length - kOverhead));
            if (assembling.empty()) assemblingLength = messageLength;
            assembling.insert(assembling.end(), p + 21, p + 21 + payload);
            // A message of length 0 is complete at once and queued empty; WaitMessage passes over
            // it.
            if (assembling.size() >= assemblingLength) {
                messages.push_back(std::move(assembling));
                assembling.clear();
            }
            at += length;
        }
        rx.erase(rx.begin(), rx.begin() + long(at));
    }

    // True once a message (or the rest of one) is there to hand out.
    bool WaitMessage(uint32_t ms)
    {
        // Fixed once, so that several partial receives share one time-out instead of each starting
        // it anew.
        const uint64_t deadline = NowMs() + ms;
        for (;;) {
            if (currentAt < current.size()) return true;
            if (!messages.empty()) {
                current = std::move(messages.front());
                messages.pop_front();
                currentAt = 0;
                currentIndex = 0;
                continue;
            }
            const uint64_t now = NowMs();
            if (now >= deadline) return false;
            if (tcp < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(deadline - now));
                return false;
            }
            pollfd p{tcp, POLLIN, 0};
            int r = poll(&p, 1, int(deadline - now));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            uint8_t chunk[65536];
            ssize_t n = recv(tcp, chunk, sizeof chunk, 0);
            // The link ended or failed: give up now instead of waiting for the deadline.
            if (n <= 0) return false;
            rx.insert(rx.end(), chunk, chunk + n);
            TakePackages();
        }
    }

    // One package of at most room bytes from the message being handed out.
    uint32_t CutPackage(uint8_t* out, uint32_t room)
    {
        // room must be above kOverhead or the subtraction below wraps; Transfer checks this before
        // the call.
        const uint32_t left = uint32_t(current.size() - currentAt);
        const uint32_t n = std::min({room - kOverhead, left, kMaxPayload});
        out[0] = 'Z';
        out[1] = 'T';
        Put16(out + 2, sequence++);
        Put16(out + 4, uint16_t(n + kOverhead));
        out[6] = 1;
        Put32(out + 7, uint32_t(current.size()));
        // Total packages: those already cut, this one, and the rest at full size, rounded up. For
        // 100000 bytes and room 65535, n is 65512 and 34488 remain, so 0 + 1 + 1 = 2; the second
        // package gives 1 + 1 + 0 = 2 again.
        Put32(out + 11, currentIndex + 1 + (left - n + kMaxPayload - 1) / kMaxPayload);
        Put32(out + 15, currentIndex);
        Put16(out + 19, uint16_t(n));
        std::memcpy(out + 21, current.data() + currentAt, n);
        Put16(out + 21 + n, 0x55AA);
        currentAt += n;
        ++currentIndex;
        return n + kOverhead;
    }
};

namespace {
class FakePipe : public IUsbPipe {
public:
    FakePipe(std::shared_ptr<FakeUsbHost::Device> dev, int pipe, std::function<uint32_t()> maxWait)
        : m_dev(std::move(dev)), m_pipe(pipe), m_maxWait(std::move(maxWait))
    {
    }
    ~FakePipe() override
    {
        std::lock_guard<std::mutex> l(m_dev->mx);
        if (--m_dev->openPipes == 0) m_dev->CloseLink();
    }

    uint32_t Transfer(uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t timeoutMs) override
    {
        using Phase = FakeUsbHost::Device::Phase;
        if (count) *count = 0;
        // Asked for before d.mx is taken, because the callback locks the host's own mutex.
        const uint32_t cap = m_maxWait();
        // A cap of 100 turns 5000 ms into 100 but leaves 50 alone; a cap of 0 changes nothing.
        const uint32_t wait = cap && cap < timeoutMs ? cap : timeoutMs;
        FakeUsbHost::Device& d = *m_dev;
        std::lock_guard<std::mutex> l(d.mx);
        if (!d.present) return USB_ERROR_DEVICE_NOT_CONNECTED;
        if (m_pipe == 1) {
            if (d.phase == Phase::Command) {
                UsbCommandBlock b{};
                if (length != 32) return Fault(d);
                std::memcpy(b.raw, buffer, 32);
                b.direction = buffer[12];
                b.length = Get32(buffer + 4);
                // The length stands at offsets 4, 16 and 20, and all three must agree. A block
                // that fails is not recorded, so CommandBlocks returns accepted ones only.
                bool valid = Get32(buffer) == 0x55 && Get32(buffer + 8) == 0 &&
                             (b.direction == 0x90 || b.direction == 0x10) && buffer[13] == 8 && Get16(buffer + 14) == 0 &&
                             Get32(buffer + 16) == b.length && Get32(buffer + 20) == b.length;
                for (int i = 24; i < 32; ++i) valid = valid && buffer[i] == 0;
                if (!valid) return Fault(d);
                d.blocks.push_back(b);
                d.cbw = b;
                d.phase = Phase::Data;
                if (count) *count = 32;
                return USB_ERROR_SUCCESS;
            }
            if (d.phase == Phase::Data && d.cbw.direction == 0x10 && length == d.cbw.length) {
                size_t sent = 0;
                // send may take only part of the data, so the loop goes on from sent. Without a
                // link it is skipped and the write still succeeds.
                while (d.tcp >= 0 && sent < length) {
                    ssize_t n = send(d.tcp, buffer + sent, length - sent, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return Fault(d);
                    sent += size_t(n);
                }
                d.phase = Phase::Status;
                if (count) *count = length;
                return USB_ERROR_SUCCESS;
            }
            return Fault(d);
        }
        if (d.phase == Phase::Status) {
            // A status length of 13 gives the first 13 bytes of the block; 40 still gives no more
            // than 32.
            const uint32_t n = std::min<uint32_t>(d.statusLength, std::min<uint32_t>(length, 32));
            uint8_t csw[32] = {};
            Put32(csw, 0x53);
            std::memcpy(buffer, csw, n);
            if (count) *count = n;
            d.phase = Phase::Command;
            return USB_ERROR_SUCCESS;
        }
        if (d.phase == Phase::Data && d.cbw.direction == 0x90) {
            uint32_t room = std::min(length, d.cbw.length);
            // Framing takes 23 bytes and at least one of payload must fit, so 24 is the smallest
            // usable read.
            if (room <= kOverhead) return Fault(d);
            uint32_t left = wait;
            // With pace 50 and wait 200, it sleeps 50 ms and leaves 150 for the site to answer;
            // with wait 30 it sleeps 30 and times out. Room of 24 then lets CutPackage take a
            // single payload byte.
            if (const uint32_t pace = d.trickle) {
                // The package comes late by the pace; a transfer that gives
                // up sooner gets nothing.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pace, wait)));
                if (pace > wait) {
                    d.phase = Phase::Command;
                    return USB_ERROR_SEM_TIMEOUT;
                }
                left = wait - pace;
                room = kOverhead + 1;
            }
            if (!d.WaitMessage(left)) {
                // No status block follows a read that timed out. The host starts again with a
                // command block, and a message that arrives late is kept for a later read.
                d.phase = Phase::Command;
                return USB_ERROR_SEM_TIMEOUT;
            }
            const uint32_t n = d.CutPackage(buffer, room);
            if (count) *count = n;
            d.phase = Phase::Status;
            return USB_ERROR_SUCCESS;
        }
        return Fault(d);
    }

private:
    static uint32_t Fault(FakeUsbHost::Device& d)
    {
        d.phase = FakeUsbHost::Device::Phase::Command;
        return USB_ERROR_GEN_FAILURE;
    }

    std::shared_ptr<FakeUsbHost::Device> m_dev;
    int m_pipe;
    std::function<uint32_t()> m_maxWait;
};
} // namespace

FakeUsbHost::FakeUsbHost() = default;
FakeUsbHost::~FakeUsbHost() = default;

int FakeUsbHost::AddProgrammer(SimSite* site, const std::string& location)
{
    // Two strings, each ended by a NUL, and one more NUL to end the list. They are added as
    // characters because a literal would stop at the first.
    std::string ids = std::string("USB\\VID_1A0A&PID_BADD&REV_0100") + '\0' + "USB\\VID_1A0A&PID_BADD" + '\0' + '\0';
    int id = AddDevice(ids, "USB", location);
    std::lock_guard<std::mutex> l(m_mx);
    m_devices.back()->site = site;
    return id;
}

int FakeUsbHost::AddDevice(const std::string& hardwareIds, const std::string& enumerator, const std::string& location)
{
    auto d = std::make_shared<Device>();
    std::lock_guard<std::mutex> l(m_mx);
    d->id = m_nextId++;
    d->hardwareIds = hardwareIds;
    d->enumerator = enumerator;
    d->location = location;
    // The id makes the path unique, and ids are not reused after Unplug. The remaining text is the
    // same whatever the hardware ids say.
    d->path = "\\\\?\\usb#vid_1a0a&pid_badd#sim" + std::to_string(d->id) + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    m_devices.push_back(d);
    return d->id;
}

std::shared_ptr<FakeUsbHost::Device> FakeUsbHost::Find(int id) const
{
    std::lock_guard<std::mutex> l(m_mx);
    for (const auto& d : m_devices)
        if (d->id == id) return d;
    return nullptr;
}

void FakeUsbHost::Unplug(int id)
{
    std::shared_ptr<Device> gone;
    {
        std::lock_guard<std::mutex> l(m_mx);
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->present = false;
                // Keeps the device alive past the erase, so that its link can be closed once m_mx
                // is released.
                gone = *it;
                m_devices.erase(it);
                break;
            }
        }
    }
    // A programmer taken off the bus has lost its host, whatever pipes the
    // host still holds: the site sees its link end.
    if (gone) {
        std::lock_guard<std::mutex> l(gone->mx);
        gone->CloseLink();
    }
}

void FakeUsbHost::SetMaxWait(uint32_t ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_maxWait = ms;
}

void FakeUsbHost::SetStatusLength(int id, uint32_t length)
{
    if (auto d = Find(id)) d->statusLength = length;
}

void FakeUsbHost::SetTrickle(int id, uint32_t ms)
{
    if (auto d = Find(id)) d->trickle = ms;
}

void FakeUsbHost::FailListing(uint32_t error)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_listError = error;
}

std::vector<UsbCommandBlock> FakeUsbHost::CommandBlocks(int id) const
{
    auto d = Find(id);
    if (!d) return {};
    std::lock_guard<std::mutex> l(d->mx);
    return d->blocks;
}

int FakeUsbHost::OpenPipes(int id) const
{
    auto d = Find(id);
    if (!d) return 0;
    std::lock_guard<std::mutex> l(d->mx);
    return d->openPipes;
}

int FakeUsbHost::RefreshDevices()
{
    std::lock_guard<std::mutex> l(m_mx);
    if (m_listError) {
        UsbSetLastError(m_listError);
        return -1;
    }
    // Indexes refer to this copy, so they stay valid when a device is unplugged before the next
    // refresh. A failed refresh keeps the earlier copy.
    m_listed = m_devices;
    UsbSetLastError(USB_ERROR_SUCCESS);
    return int(m_listed.size());
}

bool FakeUsbHost::GetProperty(int index, UsbProperty property, uint8_t* buffer, uint32_t bufferSize, uint32_t* size)
{
    std::shared_ptr<Device> d;
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (index >= 0 && size_t(index) < m_listed.size()) d = m_listed[size_t(index)];
    }
    if (!d) {
        UsbSetLastError(USB_ERROR_NO_MORE_ITEMS);
        return false;
    }
    std::string value;
    switch (property) {
    case UsbProperty::HardwareId: value = d->hardwareIds; break;
    case UsbProperty::Enumerator: value = d->enumerator + '\0'; break;
    case UsbProperty::Location: value = d->location + '\0'; break;
    case UsbProperty::Description: value = std::string("Belmoric Programmer") + '\0'; break;
    case UsbProperty::Driver: value = std::string("{36fc9e60-c465-11cf-8056-444553540000}\\0001") + '\0'; break;
    }
    if (value.empty() || value == std::string(1, '\0')) {
        UsbSetLastError(USB_ERROR_INVALID_DATA);
        return false;
    }
    // Set before the buffer is checked, so a call with a null buffer learns the size: a location
    // "3-1" needs 4 bytes with its NUL.
    if (size) *size = uint32_t(value.size());
    if (!buffer || bufferSize < value.size()) {
        UsbSetLastError(USB_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, value.data(), value.size());
    UsbSetLastError(USB_ERROR_SUCCESS);
    return true;
}

bool FakeUsbHost::GetDevicePath(int index, std::string& path)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (index < 0 || size_t(index) >= m_listed.size()) {
        UsbSetLastError(USB_ERROR_NO_MORE_ITEMS);
        return false;
    }
    path = m_listed[size_t(index)]->path;
    UsbSetLastError(USB_ERROR_SUCCESS);
    return true;
}

bool FakeUsbHost::CheckDevice(const std::string& path)
{
    std::lock_guard<std::mutex> l(m_mx);
    // Searches the devices present now, not the last listing, so an unplugged device is missing
    // here at once.
    for (const auto& d : m_devices) {
        if (d->path == path) {
            UsbSetLastError(USB_ERROR_SUCCESS);
            return true;
        }
    }
    UsbSetLastError(USB_ERROR_FILE_NOT_FOUND);
    return false;
}

std::unique_ptr<IUsbPipe> FakeUsbHost::OpenPipe(const std::string& pipePath)
{
    const std::string tail = "\\PIPE0";
    // A device path, the tail and one digit are expected: an ending of \PIPE01 means pipe 1. The
    // comparison leaves out the digit, and cutting 7 characters gives the device path.
    if (pipePath.size() < tail.size() + 1 || pipePath.compare(pipePath.size() - tail.size() - 1, tail.size(), tail) != 0 ||
        (pipePath.back() != '0' && pipePath.back() != '1')) {
        UsbSetLastError(USB_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const std::string device = pipePath.substr(0, pipePath.size() - tail.size() - 1);
    std::shared_ptr<Device> d;
    {
        std::lock_guard<std::mutex> l(m_mx);
        for (const auto& e : m_devices)
            if (e->path == device) d = e;
    }
    if (!d) {
        UsbSetLastError(USB_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> l(d->mx);
        if (!d->OpenLink()) {
            UsbSetLastError(USB_ERROR_GEN_FAILURE);
            return nullptr;
        }
        ++d->openPipes;
    }
    UsbSetLastError(USB_ERROR_SUCCESS);
    // The cap is read at each transfer, so SetMaxWait also reaches pipes already open. The lambda
    // points to this host, which must therefore outlive transfers on the pipe.
    return std::make_unique<FakePipe>(d, pipePath.back() - '0', [this] {
        std::lock_guard<std::mutex> l(m_mx);
        return m_maxWait;
    });
}

} // namespace progsim
