/*
 * Answers UDP discovery for the simulated sites and converts between a site's state and its
 * 588-byte record. Callers share a responder through Acquire; its thread waits in Run and hands
 * each non-empty datagram to Answer, which asks the registered sites for their records and replies
 * through SendFrom. DeviceRecord writes the record and ApplySetting reads part of it back at the
 * same offsets, so the two have to change together. Site state is guarded by the site's own mutex,
 * the site list by the responder's, and the port registry by a global one.
 */
#include "SimNet.h"
#include "common/platform/LeBytes.h"
#include "common/platform/WaitScale.h"
#include "ProgSim.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace progsim {

namespace {
constexpr size_t kRecord = 588;
constexpr uint32_t kHostRecordTag = 0x20000000;

// Copies at most size - 1 bytes and writes no terminator, so the field must be zero beforehand. A
// 20-character text in a 16-byte field keeps its first 15 characters.
void PutText(std::vector<uint8_t>& rec, size_t at, size_t size, const std::string& text)
{
    std::memcpy(rec.data() + at, text.data(), std::min(text.size(), size - 1));
}
// A field without a zero byte is taken at its full size, so the read never runs into the next
// field.
std::string GetText(const uint8_t* rec, size_t at, size_t size)
{
    const uint8_t* p = rec + at;
    const void* end = std::memchr(p, 0, size);
    return std::string(reinterpret_cast<const char*>(p), end ? size_t(static_cast<const uint8_t*>(end) - p) : size);
}

std::mutex g_registryLock;
// Weak pointers, so the registry keeps no responder alive: the socket closes when the last caller
// lets go. The expired entry stays until the next Acquire of that port replaces it.
std::map<uint16_t, std::weak_ptr<UdpResponder>> g_registry;
} // namespace

std::vector<uint8_t> BuildDiscoveryReply(const std::vector<uint8_t>& record)
{
    std::vector<uint8_t> out(604, 0);
    Put32(out.data(), 1);
    Put32(out.data() + 8, uint32_t(kRecord));
    // A shorter record leaves zeros behind it and a longer one is cut at 588 bytes.
    std::memcpy(out.data() + 12, record.data(), std::min(record.size(), kRecord));
    return out;
}

// ---------------------------------------------------------------- site side

void SimSite::SetSerialNumber(const std::string& sn)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_sn = sn;
}

void SimSite::SetAlias(const std::string& alias)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_alias = alias;
}

void SimSite::SetModel(const std::string& model)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_model = model;
}

SimNetIdentity SimSite::NetIdentity() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_net;
}

void SimSite::SetNetIdentity(const SimNetIdentity& id)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_net = id;
}

void SimSite::SetUdpAnswers(bool on)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_udpAnswers = on;
}

bool SimSite::UdpAnswers() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_udpAnswers;
}

void SimSite::SetUdpReplyMangler(std::function<void(std::vector<uint8_t>&)> mangler)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_udpMangler = std::move(mangler);
}

std::function<void(std::vector<uint8_t>&)> SimSite::UdpReplyMangler() const
{
    std::lock_guard<std::mutex> l(m_mx);
    // Returned as a copy, so the caller runs it with the lock released and the mangler may itself
    // use the site's accessors.
    return m_udpMangler;
}

std::vector<std::vector<uint8_t>> SimSite::SetPackets() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_setPackets;
}

void SimSite::RecordSetPacket(const std::vector<uint8_t>& packet)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_setPackets.push_back(packet);
}

void SimSite::SetUdpRepeat(int times)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_udpRepeat = times;
}

int SimSite::UdpRepeat() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_udpRepeat;
}

void SimSite::SetUsbTransport(bool usb)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_usbTransport = usb;
}

// The host status in the device record: 0 while no host holds the site, otherwise 2 over USB and 3
// over the network.
uint32_t SimSite::HostStatus() const
{
    std::lock_guard<std::mutex> l(m_mx);
    if (!m_hostHeld) return 0;
    return m_usbTransport ? 2 : 3;
}

// Command 163 with the host record tag marks the site as held and command 25 frees it; other
// commands leave the mark alone.
void SimSite::TrackHost(const Message& cmd)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (cmd.cmd == 163 && cmd.param.size() >= 4 && Get32(cmd.param.data()) == kHostRecordTag) m_hostHeld = true;
    if (cmd.cmd == 25) m_hostHeld = false;
}

std::vector<uint8_t> SimSite::SocketQueryRecord() const
{
    // Per socket: present flag and the socket's last error code, the rest
    // zero; 166 bytes in all, as the host expects.
    std::vector<uint8_t> out(166, 0);
    std::lock_guard<std::mutex> l(m_mx);
    // Four bytes per socket, for at most eight sockets. Error 0x0102 on socket 1 sets byte 4 to 1,
    // byte 6 to 0x02 and byte 7 to 0x01.
    for (int s = 0; s < m_sockets && s < 8; ++s) {
        out[size_t(s) * 4] = 1;
        out[size_t(s) * 4 + 2] = uint8_t(m_errors[size_t(s)]);
        out[size_t(s) * 4 + 3] = uint8_t(m_errors[size_t(s)] >> 8);
    }
    return out;
}

std::vector<uint8_t> SimSite::DeviceRecord() const
{
    std::vector<uint8_t> rec(kRecord, 0);
    // Fetched before the lock is taken, since HostStatus locks the same non-recursive mutex.
    const uint32_t status = HostStatus();
    std::lock_guard<std::mutex> l(m_mx);
    PutText(rec, 0, 16, m_sn);
    PutText(rec, 16, 64, m_alias);
    PutText(rec, 80, 64, m_model);
    PutText(rec, 144, 16, "Normal");
    Put32(rec.data() + 160, status);
    PutText(rec, 164, 16, m_fwVersion);
    PutText(rec, 180, 16, m_fwDate);
    PutText(rec, 196, 16, "r4711");
    PutText(rec, 212, 16, "B1.02");
    PutText(rec, 228, 16, "256MB");
    PutText(rec, 244, 64, "HW2.1");
    PutText(rec, 308, 32, m_net.mac);
    PutText(rec, 340, 32, m_net.ip);
    PutText(rec, 372, 32, m_net.netMask);
    PutText(rec, 404, 32, m_net.gateway);
    PutText(rec, 436, 32, m_net.dns);
    PutText(rec, 468, 32, m_peerAddress);
    // The texts end at byte 500, so bytes 500 to 563 stay zero.
    Put32(rec.data() + 564, m_net.dhcp);
    std::memcpy(rec.data() + 568, m_net.settings, sizeof m_net.settings);
    return rec;
}

// The caller must supply a full record and must not hold m_mx, as the accessors used here lock it.
// Serial number, model and MAC address in the record are not applied.
void SimSite::ApplySetting(uint8_t netFlag, const uint8_t* rec)
{
    SetAlias(GetText(rec, 16, 64));
    SimNetIdentity id = NetIdentity();
    // The whole settings block as sent, the clock included.
    std::memcpy(id.settings, rec + 568, sizeof id.settings);
    // Without the flag the alias and the settings block still change, but DHCP and the addresses
    // stay as they are.
    if (netFlag) {
        id.dhcp = Get32(rec + 564);
        // With DHCP on the programmer keeps the addresses it is given by the
        // network: here its own loopback address.
        if (id.dhcp == 0) {
            id.ip = GetText(rec, 340, 32);
            id.netMask = GetText(rec, 372, 32);
            id.gateway = GetText(rec, 404, 32);
            id.dns = GetText(rec, 436, 32);
        }
    }
    SetNetIdentity(id);
}

// ---------------------------------------------------------------- responder

std::shared_ptr<UdpResponder> UdpResponder::Acquire(uint16_t port, std::string* error)
{
    // Held until the new responder is registered, so that two callers asking for one port at the
    // same time cannot both open it.
    std::lock_guard<std::mutex> l(g_registryLock);
    if (port != 0) {
        auto it = g_registry.find(port);
        if (it != g_registry.end())
            if (auto r = it->second.lock()) return r;
    }
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<UdpResponder> r(new UdpResponder);
    // On failure the destructor of r closes whatever Open had already opened.
    if (!r->Open(port, error)) return nullptr;
    if (port != 0) g_registry[port] = r;
    return r;
}

bool UdpResponder::Open(uint16_t port, std::string* error)
{
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The pipe lets the destructor wake the thread, whose poll has no time limit.
    if (m_fd < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        if (error) *error = std::string("udp socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    // Only a fixed discovery port is shared. With SO_REUSEADDR the system
    // may give a port-0 socket a port another such socket already has:
    // the simulators of two test runs would then both hear one scan's
    // broadcast, and the scan take the other's programmers for its own.
    if (port != 0) setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = "udp port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof addr;
    // For port 0 the system picks the port, and this is how Port learns the real number.
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, when the socket and port are set. After an earlier failure there is no thread,
    // which is why the destructor tests joinable.
    m_thread = std::thread([this] { Run(); });
    return true;
}

UdpResponder::~UdpResponder()
{
    // The order matters: wake the thread, wait for it to end, then close the descriptors. Closing
    // them first would take them away from a thread still polling.
    if (m_wake[1] >= 0) {
        const char c = 0;
        (void)!write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    for (int fd : {m_fd, m_wake[0], m_wake[1]})
        if (fd >= 0) close(fd);
}

void UdpResponder::Register(SimSite* site)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_sites.push_back(site);
}

void UdpResponder::Unregister(SimSite* site)
{
    std::lock_guard<std::mutex> l(m_mx);
    std::erase(m_sites, site);
}

void UdpResponder::Run()
{
    uint8_t packet[2048];
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the socket, so that a stop request wins over datagrams still waiting.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // A datagram longer than the 2048-byte buffer is cut to it.
        ssize_t n = recvfrom(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) Answer(packet, size_t(n), &from);
    }
}

void UdpResponder::SendFrom(const std::string& source, const std::vector<uint8_t>& bytes, const void* to)
{
    // The reply leaves from the site's own address, as a programmer's would.
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<void*>(to);
    msg.msg_namelen = sizeof(sockaddr_in);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    in_pktinfo info{};
    // The source address goes along as IP_PKTINFO control data. If the text is not an IPv4
    // address, the message is sent without it and the system chooses the source.
    if (inet_pton(AF_INET, source.c_str(), &info.ipi_spec_dst) == 1) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // If the first send fails, for instance because the source address is not usable on this
    // machine, the reply is sent again from the socket's default address.
    if (sendmsg(m_fd, &msg, 0) < 0) sendto(m_fd, bytes.data(), bytes.size(), 0, static_cast<const sockaddr*>(to), sizeof(sockaddr_in));
}

void UdpResponder::SendFlood(int count, int models, const void* to)
{
    // Forged answers stay on the loopback network.
    const auto* dest = static_cast<const sockaddr_in*>(to);
    if ((ntohl(dest->sin_addr.s_addr) >> 24) != 127) return;
    std::vector<uint8_t> rec(kRecord, 0);
    PutText(rec, 80, 64, "ZT4700");
    PutText(rec, 144, 16, "Normal");
    for (int i = 1; i <= count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "FORGE%05d", i);
        // Clears the serial number and alias fields together, as PutText relies on zeroed fields.
        std::memset(rec.data(), 0, 80);
        PutText(rec, 0, 16, text);
        PutText(rec, 16, 64, text);
        if (models > 1) {
            // Names no simulated site has: model FORGEM<i mod models>.
            std::snprintf(text, sizeof text, "FORGEM%d", i % models);
            std::memset(rec.data() + 80, 0, 64);
            PutText(rec, 80, 64, text);
        }
        // 127.1.0.0/16: loopback, and no site of the simulator listens there.
        std::snprintf(text, sizeof text, "127.1.%d.%d", (i >> 8) & 0xFF, i & 0xFF);
        std::memset(rec.data() + 340, 0, 32);
        PutText(rec, 340, 32, text);
        SendFrom(text, BuildDiscoveryReply(rec), to);
        // Paced, so that a receiver that keeps reading gets them: slowly at
        // first, while it still makes a record of each (more slowly in a
        // sanitizer build, where the receiver is several times slower and a
        // full receive queue drops the rest), then faster.
        if (i <= 512) usleep(1000 * kWaitScale);
        else if (i % 64 == 0) usleep(1000);
    }
}

void UdpResponder::Answer(const uint8_t* packet, size_t length, const void* from)
{
    // Sixteen bytes cover the header words read below.
    if (length < 16) return;
    const uint32_t kind = Get32(packet + 4);
    std::vector<SimSite*> sites;
    {
        std::lock_guard<std::mutex> l(m_mx);
        // Working on a copy keeps m_mx free while replies are built and sent, so Register and
        // Unregister need not wait for them.
        sites = m_sites;
    }
    if (Get32(packet) == 0 && kind == 2) {
        ++m_queries;
        for (SimSite* s : sites) {
            if (!s->UdpAnswers()) continue;
            std::vector<uint8_t> reply = BuildDiscoveryReply(s->DeviceRecord());
            if (auto mangle = s->UdpReplyMangler()) mangle(reply);
            // A repeat count of 0 or less sends this site's reply not at all.
            for (int k = s->UdpRepeat(); k > 0; --k) SendFrom(s->Address(), reply, from);
        }
        // The exchange takes the count and resets it in one step, so one request floods one query.
        // FloodNextQuery stores the model number first, so a count seen here comes with its
        // models.
        if (const int flood = m_flood.exchange(0)) SendFlood(flood, m_floodModels.load(), from);
        return;
    }
    // The length word 590 is two lead bytes and the 588-byte record. The record starts at byte 14
    // and ends at 602, within the 606 bytes required.
    if (Get32(packet) == 0 && kind == 3 && length >= 606 && Get32(packet + 8) == 590 && packet[12] == 1) {
        ++m_queries;
        const uint8_t netFlag = packet[13];
        const uint8_t* rec = packet + 14;
        const std::string sn = GetText(rec, 0, 16);
        for (SimSite* s : sites) {
            // The record is taken under the site's lock; a test may rename
            // the site while this thread answers.
            if (GetText(s->DeviceRecord().data(), 0, 16) != sn) continue;
            // Kept before it is applied, and also for a site whose answers are switched off.
            s->RecordSetPacket(std::vector<uint8_t>(packet, packet + length));
            s->ApplySetting(netFlag, rec);
            // A site that answers no discovery loses its answer here too.
            if (!s->UdpAnswers()) continue;
            // Built after the setting is applied, so the reply carries the new values. It is sent
            // once, whatever the repeat count.
            std::vector<uint8_t> reply = BuildDiscoveryReply(s->DeviceRecord());
            if (auto mangle = s->UdpReplyMangler()) mangle(reply);
            SendFrom(s->Address(), reply, from);
        }
    }
}

} // namespace progsim
