// A simulated automatic chip handler on the master side of a pseudo-
// terminal: the program under test opens the slave side as its COM port.
// It answers the handler line protocol (version, module enables, ready
// queries with and without chip status, module results, init ready), holds
// the module enables, places chips a number of cycles per module, bins each
// socket pass or fail from the results and records every line. Faults are
// scripted per reply.
//
// In KProtocal mode it speaks the binary packets instead: it records every
// packet it receives with its time, answers the enable query with an enable
// packet, announces each module whose chips are placed with a module-ready
// packet once the programmers are ready, and places the next chips a while
// after a module's result (the program repeats each packet). Modules are
// 1..6 there; tests can also send any bytes themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace handlersim {

enum class Version { None, V10, V11, V20 };

enum class Mode { HandlerLine, KProtocal };

// One packet the program sent in KProtocal mode.
struct KPacket {
    int64_t ms = 0;                 // since Start, when the reader got to it (never before it was written)
    std::vector<uint8_t> bytes;     // 4-byte command or 10-byte result
};

enum class Fault {
    BadCrc,       // the reply's CRC is wrong
    ErrorReply,   // function | 0x80 with an error code
    Silence,      // no reply
    Late,         // the reply after a pause
    TooLong,      // a 65-byte frame
    NonHex,       // a 'G' inside the line
    TwoLines,     // the reply and a second line in one write
    SplitLine,    // the reply in two writes
    WrongEcho,    // another module byte in the echo
    ShortReply,   // a frame of the function code and CRC only
    StrayFirst,   // a well-formed line of another function, then the reply, in one write
    HeldToNext,   // the reply held back and written just ahead of the next reply, in one write
};

struct FaultSpec {
    Fault fault;
    uint8_t fn = 0;        // 0: the next reply of any function
    int lateMs = 0;
    uint8_t errorCode = 3;
};

struct Bins {
    uint32_t pass = 0;
    uint32_t fail = 0;
};

class HandlerSim {
public:
    HandlerSim();
    ~HandlerSim();
    HandlerSim(const HandlerSim&) = delete;
    HandlerSim& operator=(const HandlerSim&) = delete;

    // Opens the pseudo-terminal and starts answering; false when none can be had.
    bool Start();
    void Stop();
    // The device the program under test opens.
    const std::string& SlavePath() const { return m_slave; }

    // Set before Start.
    void SetMode(Mode mode) { m_mode = mode; }

    // Set before or while running.
    void SetVersion(Version v);
    // One enable byte per module, 'A' (0x0A) first.
    void SetEnables(const std::vector<uint8_t>& enables);
    // Chips are placed on a module this many times (each result takes them
    // away and places the next), with this chip-status byte (the sockets
    // that hold a chip); cycles -1 places chips for ever.
    void PlaceChips(uint8_t module, int cycles, uint8_t chipStatus);
    void AddFault(const FaultSpec& fault);

    // What happened.
    std::vector<std::string> ReceivedLines();   // without CR
    std::vector<std::string> SentLines();
    // Count of requests of a function code (for a module, or every module with -1).
    int Requests(uint8_t fn, int module = -1);
    // Per module and socket (1..8): the bins of every result taken.
    std::map<uint8_t, std::map<int, Bins>> BinsByModule();
    int InitReadyCount();
    // Waits until the module has taken this many results; false on timeout.
    bool WaitResults(uint8_t module, int results, int timeoutMs);
    int Results(uint8_t module);
    void ClearRecord();

    // KProtocal mode.
    std::vector<KPacket> KPackets();
    // Waits until this many packets were received; false on timeout.
    bool WaitKPackets(size_t count, int timeoutMs);
    // A time of the caller's as a packet's stamp would give it.
    int64_t MsSinceStart(std::chrono::steady_clock::time_point at) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - m_start).count();
    }
    // Bytes to the program as they are.
    void SendRaw(const std::vector<uint8_t>& bytes);
    // 0xAA, length, count, the masks, XOR.
    static std::vector<uint8_t> EnablePacket(const std::vector<uint8_t>& masks);
    // 0xF9 + module, eight bytes, XOR.
    static std::vector<uint8_t> ModuleReadyPacket(int module);
    // Pause between a module's result and its next chips (default 1500 ms).
    void SetPlaceDelay(int ms) { m_placeDelayMs = ms; }
    // Answer the enable query and announce modules by itself (default on).
    void SetAutoAnswer(bool on) { m_autoAnswer = on; }

private:
    void Run();
    void OnKBytes(const uint8_t* data, size_t length);
    void OnKPacket(const std::vector<uint8_t>& packet);
    void SendDuePlacements();
    void OnLine(const std::string& line);
    void Reply(uint8_t fn, std::vector<uint8_t> data, uint8_t module);
    void WriteAll(const std::string& text);

    int m_master = -1;
    int m_wake[2] = {-1, -1};
    std::string m_slave;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    std::mutex m_mx;
    std::condition_variable m_cv;
    Version m_version = Version::V11;
    std::vector<uint8_t> m_enables;
    struct Module {
        int cycles = 0;        // placements left (-1 for ever)
        bool placed = false;
        uint8_t chipStatus = 0xFF;
        int results = 0;
    };
    std::map<uint8_t, Module> m_modules;
    std::deque<FaultSpec> m_faults;
    std::vector<std::string> m_received, m_sent;
    std::map<std::pair<uint8_t, int>, int> m_requests;
    std::map<uint8_t, std::map<int, Bins>> m_bins;
    int m_initReady = 0;
    std::string m_heldReply;   // HeldToNext: the line that goes out with the next reply

    std::atomic<Mode> m_mode{Mode::HandlerLine};
    std::chrono::steady_clock::time_point m_start;
    std::vector<uint8_t> m_kAcc;                   // reader thread only
    std::vector<KPacket> m_kPackets;
    std::map<int, std::chrono::steady_clock::time_point> m_placeAt;   // module -> next placement
    std::atomic<int> m_placeDelayMs{1500};
    std::atomic<bool> m_autoAnswer{true};
    std::mutex m_writeMx;
};

// Frame helpers shared with the tests: the CRC-16/MODBUS (low byte first on
// the line) and the hex line of a frame.
uint16_t Crc16(const uint8_t* data, size_t length);
std::string LineOf(const std::vector<uint8_t>& frameWithoutCrc);

} // namespace handlersim
