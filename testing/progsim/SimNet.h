// Discovery of the simulated programmers: one UDP socket per port and
// process, bound with SO_REUSEADDR on any address, answers the scan query
// with one reply per site (each carrying that site's record and sent from
// that site's own address) and applies a set packet to the site it names.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace progsim {

class SimSite;

class UdpResponder {
public:
    // The responder of a port, shared by every caller in this process that
    // asks for the same port; port 0 gives a new responder on an ephemeral
    // port. Null with the reason in error when the port cannot be had.
    static std::shared_ptr<UdpResponder> Acquire(uint16_t port, std::string* error);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    uint16_t Port() const { return m_port; }
    void Register(SimSite* site);
    void Unregister(SimSite* site);
    // Queries and set packets received so far.
    size_t Queries() const { return m_queries.load(); }
    // The next query from a loopback address is also answered by count
    // forged programmers that claim loopback addresses nobody listens on,
    // all of one model or spread over that many model names.
    void FloodNextQuery(int count, int models = 1)
    {
        m_floodModels = models;
        m_flood = count;
    }

private:
    UdpResponder() = default;
    bool Open(uint16_t port, std::string* error);
    void Run();
    void Answer(const uint8_t* packet, size_t length, const void* from);
    void SendFrom(const std::string& source, const std::vector<uint8_t>& bytes, const void* to);
    void SendFlood(int count, int models, const void* to);

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mx;
    std::vector<SimSite*> m_sites;
    std::atomic<size_t> m_queries{0};
    std::atomic<int> m_flood{0};
    std::atomic<int> m_floodModels{1};
};

// Reply to a query, 604 bytes: 1, 0, 588, the record, 4 zero bytes.
std::vector<uint8_t> BuildDiscoveryReply(const std::vector<uint8_t>& record);

} // namespace progsim
