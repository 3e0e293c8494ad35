// The simulated programmer: any number of sites in one process, each
// listening on its own loopback address. A site speaks the programmer's side
// of the package layer and the command messages, answers the site
// information, and during an operation sends requests to the host (reads the
// project data, log lines, progress, per-socket results) before its final
// answer. Chip memory per socket persists between commands.
//
// Tests script a site: fail a socket, answer late, trickle or not at all, drop the
// link in the middle of a command or lose it once an operation took effect,
// send a malformed package, inject any request or custom tag, or replace the
// handling of a command entirely.
#pragma once

#include "SimCardMemory.h"
#include "SimChipMemory.h"
#include "SimEmmcCard.h"
#include "SimEmmcJob.h"
#include "SimSequence.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace progsim {

// A command message in either direction.
struct Message {
    uint32_t cmd = 0;
    std::vector<uint8_t> param;
    bool hasReply = true;   // false: the byte form ends after a zero reply length
    uint8_t status = 0;
    std::vector<uint8_t> ret;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> EncodeMessage(const Message& msg);
// False when the bytes are not one whole message.
bool DecodeMessage(const uint8_t* bytes, size_t length, Message& msg);

// Header of a package the host sent, as it arrived.
struct PackageRecord {
    uint16_t sequence = 0;
    uint16_t packageLength = 0;
    uint8_t type = 0;
    uint32_t messageLength = 0;
    uint32_t packageCount = 0;
    uint32_t packageIndex = 0;
    uint16_t payloadLength = 0;
    uint16_t trailer = 0;
};

// A command's whole parameter block as it arrived: its length and CRC-32
// (the standard one, as zlib computes it).
struct ParamDigest {
    uint32_t cmd = 0;
    uint32_t length = 0;
    uint32_t crc32 = 0;
};

// Counts of what a site has been sent and has asked since its record was
// last cleared. They grow by a few numbers whatever the traffic, where the
// record itself keeps only the latest of it.
struct SimTotals {
    uint64_t commands = 0;       // command messages the host sent on its own
    uint64_t paramBytes = 0;     // their parameter bytes, all of them
    uint64_t packages = 0;       // packages the host sent
    uint64_t packageBytes = 0;   // their whole lengths
    uint64_t hostMessages = 0;   // messages the host sent: commands and replies
    uint64_t requests = 0;       // requests the site sent
    uint64_t requestBytes = 0;   // their byte form
    std::map<uint32_t, uint64_t> byCommand;  // commands per code
};

// How much of the traffic the record keeps: the latest commands (their
// parameter bytes cut at SetRecordLimit, and fewer commands once they hold
// more than paramBytes together), packages, digests and request replies.
// Whatever a site runs through, its record stays within these.
struct RecordBounds {
    size_t commands = 512;
    size_t paramBytes = 4u << 20;
    size_t packages = 4096;
    size_t digests = 512;
    size_t replies = 512;
};

// Operation times of a real programmer: an operation on a chip takes a fixed
// start plus a time per KiB of the chip, by operation. Off (all zero) unless
// a site is told to use them.
struct OperationTimes {
    uint32_t startMs = 0;
    uint32_t usPerKiB = 0;
};

struct SimConfig {
    int sites = 1;
    std::string firstAddress = "127.0.0.2";
    uint16_t port = 61808;       // 0: an ephemeral port per site
    std::string model = "ZT4700";
    int sockets = 8;             // chip sockets per site
    uint32_t chipSize = 0x10000; // bytes of chip memory per socket
    // The chip data of a project (command 13) size every socket's chip, and
    // for an eMMC chip the cards in the sockets and the master card, as a
    // real programmer knows its chip from the project: chipSize holds until
    // the first project comes.
    bool chipFromProject = false;
    uint32_t chunkSize = 0x8000; // bytes per buffer request during an operation
    // UDP port of the discovery answers (61809); 0 an ephemeral port, -1 no
    // answers. Sites of one process on the same port share one socket.
    int udpPort = 61809;
    // With port 0: every site listens on the first site's ephemeral port, so
    // a scan that gives its records one port reaches all of them.
    bool sharePort = false;

    // Sites for a test or benchmark in one process: ephemeral ports, no
    // discovery answers, so runs never collide on a fixed port.
    static SimConfig Loopback(int siteCount)
    {
        SimConfig cfg;
        cfg.sites = siteCount;
        cfg.port = 0;
        cfg.udpPort = -1;
        return cfg;
    }
    // Loopback sites from 127.0.0.2 with small chips, for whole jobs that
    // should take little time.
    static SimConfig SmallChips(int siteCount)
    {
        SimConfig cfg = Loopback(siteCount);
        cfg.firstAddress = "127.0.0.2";
        cfg.chipSize = 0x10000;
        cfg.chunkSize = 0x8000;
        return cfg;
    }
};

class UdpResponder;

// What a site reports of its network side and settings, in the site
// information and in the discovery record.
struct SimNetIdentity {
    std::string mac;
    std::string ip;                   // the site's own address unless set
    std::string netMask = "255.0.0.0";
    std::string gateway = "127.0.0.1";
    std::string dns = "127.0.0.1";
    uint32_t dhcp = 0;
    // Settings block: date and time, backlight 10 s, buzzer on, no
    // show-time tag, socket lifetime notification at 90 percent.
    uint8_t settings[20] = {0xE8, 0x07, 5, 6, 8, 30, 0, 2, 0, 1, 0, 1, 90, 0, 0, 0, 0, 0, 0, 0};
};

// What a malformed final answer looks like: a package with the wrong
// signature, a package with no payload, a message cut short of its fields,
// a data length larger than the bytes behind it, a message length far
// beyond what any host takes; a package whose trailer is not 0x55AA, one
// that carries the sequence number of the package sent before it, one whose
// index is 1 although it is the message's first, and a message whose second
// package is longer than the rest of the message it announces.
enum class Malformed {
    BadSignature,
    ZeroPayload,
    TruncatedMessage,
    LyingLength,
    HugeMessage,
    BadTrailer,
    RepeatedSequence,
    WrongIndex,
    Oversize,
};

// When the last package of a final answer goes out a second time: right
// behind the first (in the same write), or held back and sent ahead of the
// next command's answer.
enum class Repeat { None, AtOnce, BeforeNextAnswer };

// How a site loses its link once an operation took effect (see
// LoseLinkBeforeResults): closed at once, as when the programmer is killed,
// or frozen: nothing more goes out and nothing sent is taken, until the
// host gives up and closes the link.
enum class LinkLoss { Drop, Freeze };

// Thrown inside a handler when the link to the host is gone.
struct LinkLost : std::exception {
    const char* what() const noexcept override { return "link lost"; }
};

class SimSite;

// The adapter in one socket: its serial number and counters, as the
// programmer reports them (custom tags 0x20000401, 0x20000403, 0x20000501).
// Every operation on an active socket with a chip counts one insertion, and
// a failed one a failure.
struct SimAdapter {
    uint64_t serial = ~0ull;   // all bits set: no adapter
    uint32_t current = 0;
    uint32_t limit = 100000;
    uint32_t failCount = 0;
    uint8_t flag = 0;
};

// A failure scripted for one socket: the operation (0 every operation) fails
// with the code, count times (-1 every time).
struct SimFailure {
    int socket = 0;
    uint32_t operation = 0;
    uint16_t code = 0x2074;
    int count = -1;
};

// One command in progress, seen from the programmer.
class Exchange {
public:
    const Message& Command() const { return m_cmd; }
    // The command's parameter bytes, taken out of it.
    std::vector<uint8_t> TakeParam() { return std::move(m_cmd.param); }
    SimSite& Site() { return m_site; }

    // Sends a request and returns the host's reply.
    Message Request(uint32_t code, std::vector<uint8_t> param);
    // Request 151; the bytes, or empty with *status set when the host refused.
    std::vector<uint8_t> ReadHost(uint32_t address, uint32_t length, uint8_t* status = nullptr);
    // The same without copying the bytes out: the view stays valid until the
    // next message arrives. Empty when the host refused.
    std::pair<const uint8_t*, uint32_t> ReadHostView(uint32_t address, uint32_t length, uint8_t* status = nullptr);
    uint8_t WriteHost(uint32_t address, const uint8_t* bytes, uint32_t length);  // 152
    void Progress(uint32_t total, uint32_t current);                             // 153
    void Log(uint32_t level, const std::vector<std::string>& texts);             // 154
    void Results(const std::vector<uint32_t>& words);                            // 157
    uint8_t Custom(uint32_t tag, const std::vector<uint8_t>& data);              // 163
    // The final answer; a command gets one.
    void Answer(uint8_t status, std::vector<uint8_t> ret = {}, std::vector<uint8_t> data = {});
    void AnswerMessage(const Message& msg);
    void SendRaw(const std::vector<uint8_t>& bytes);
    void SendMalformed(Malformed kind);
    // Closes the link at once; nothing more is sent.
    [[noreturn]] void Drop();
    bool Answered() const { return m_answered; }

private:
    friend class SimSite;
    Exchange(SimSite& site, Message cmd) : m_site(site), m_cmd(std::move(cmd)) {}
    SimSite& m_site;
    Message m_cmd;
    bool m_answered = false;
    int m_requests = 0;
};

using Handler = std::function<void(Exchange&)>;

class SimSite {
public:
    SimSite(const SimConfig& cfg, int index, const std::string& address);
    ~SimSite();
    SimSite(const SimSite&) = delete;
    SimSite& operator=(const SimSite&) = delete;

    bool Listen(std::string* error);
    void Stop();

    const std::string& Address() const { return m_address; }
    uint16_t Port() const { return m_port; }
    const std::string& SerialNumber() const { return m_sn; }
    const std::string& Alias() const { return m_alias; }
    const std::string& Model() const { return m_model; }
    // The host's address of the current or last connection.
    std::string PeerAddress() const;
    int Sockets() const { return m_sockets; }
    // Bytes of each socket's chip; a chip beyond the host's 32-bit buffer
    // addresses is cut at what they reach.
    uint32_t ChipSize() const;

    // Scripting; each takes effect from the next command on.
    void SetHandler(uint32_t cmd, Handler handler);
    // Every operation fails on the socket (0-based) with the code.
    void FailSocket(int socket, uint16_t errorCode = 0x2074);
    void FailOperation(const SimFailure& failure);
    void ClearFailures();
    // Sockets taking part in operations; the chip options (command 14) set
    // it from their adapter-enable mask.
    void SetActiveMask(uint32_t mask);
    uint32_t ActiveMask() const;

    // Program carries out the steps of the project's sequence, as the chip
    // options (command 14) list them for Program until the next project's
    // chip data (command 13): the steps before Program's own, Program, the
    // steps after it. Each step runs on the sockets that passed those
    // before it, as the operation of its name runs on its own (with that
    // operation's scripted failures), and fails a socket with its own code:
    // Blank Check 0x2071 (unless "Erase if blank check failed" follows,
    // which erases the chips found not blank), Verify 0x2075 (a chip's
    // number taken as its own as a Verify takes it), Illegal 0x2072.
    // Secure, Checksum Compare, High and Low Verify, Read, Protect and
    // Unprotect in a sequence are not simulated (the site's log says so):
    // the chips stay readable. Options without a Program entry, or whose
    // entry does not name Program, leave Program alone; the other
    // operations run alone whatever their sequence.

    // The chip in a socket: none (operations fail 0x208C there), one that
    // Illegal Check finds illegal (0x2072), its UID.
    void SetChipPresent(int socket, bool present);
    void SetIllegalChip(int socket, bool illegal);
    void SetChipUID(int socket, const std::vector<uint8_t>& uid);
    std::vector<uint8_t> ChipUID(int socket) const;
    // Secure sets it; Read and Verify then fail 0x208A until Erase.
    bool ChipSecured(int socket) const;
    void SetAdapter(int socket, const SimAdapter& adapter);
    SimAdapter Adapter(int socket) const;
    void SetAnswerDelay(uint32_t ms);
    void SetSilent(bool silent);
    // While set (0 off), everything the site sends goes out one byte at a
    // time, ms apart: a programmer that trickles its answers.
    void SetTrickle(uint32_t ms);
    // The next command drops the link after it has sent this many requests.
    void DropMidCommand(int afterRequests);
    // The next operation (Program, Verify, Erase ...) takes effect on the
    // chips, their serial numbers and the journal included, and then the
    // link is lost, as how says, before the operation's per-socket results
    // and its final answer.
    void LoseLinkBeforeResults(LinkLoss how);
    void SendMalformedNext(Malformed kind);
    // The next final answer's last package is sent twice.
    void RepeatFinalPackage(Repeat when);
    void InjectRequest(uint32_t code, std::vector<uint8_t> param);
    // Security sub-commands (request 164 parameters) the site sends, in
    // order, during every Program before it reports its results; the host's
    // replies are in Replies().
    void SetSecurityRequests(std::vector<std::vector<uint8_t>> params);
    // During every Program, before those, the site asks for one chip key per
    // active socket (sub-command 0x10000028, reply of replySize bytes): items
    // in socket order, tag = socket index, the chip's UID ("UID-<site
    // SN>-<socket>" when it has none) and 8 random bytes that change with
    // every Program. 0: off (the default).
    void SetChipKeyRequests(uint32_t replySize);
    void SetChunkSize(uint32_t bytes);
    // Recorded commands keep at most this many parameter bytes (default
    // kDefaultRecordLimit). A programmer file that no handler takes is not
    // held beyond them either: the rest of it is received and let go
    // package by package.
    void SetRecordLimit(size_t bytes);
    static constexpr size_t kDefaultRecordLimit = 1u << 20;
    void SetRecordBounds(const RecordBounds& bounds);
    // While on, operations take the time a programmer takes for them on
    // chips of this site's size (OperationTimeMs, at most kPacedOperationMs),
    // spread over their chunks so that the progress moves; off by default.
    void SetRealisticTimes(bool on);
    // The time of an operation (host command code) on a chip of this size
    // at a real programmer's pace; 0 for an operation that has none.
    static uint32_t OperationTimeMs(uint32_t op, uint64_t chipSize);
    // The longest a paced operation takes: a demo job on a large chip takes
    // a few seconds, not the minutes a real one may.
    static constexpr uint32_t kPacedOperationMs = 3000;
    // While on, every command the host sends also gets a digest of its whole
    // parameter block (off by default: the CRC costs about as much as
    // receiving the bytes).
    void SetRecordDigests(bool on);

    // Serial numbers in MultiDirect mode: command 24 sets the mode (4 on),
    // command 35 brings one record per socket (u8 count; per socket u8
    // position, u32 index, the record), and Program writes each passed
    // socket's groups into its chip (a fresh chip per Program in this mode)
    // and appends "<site SN> <socket 1-8> <index>" to the journal, written
    // to the file before the command's answer. A socket of the active mask
    // without a record fails Program. The chip carries that number until it
    // is erased or the chip changes (SetMemory keeps it: the same chip with
    // other bytes). A project's chip data (command 13) end MultiDirect mode
    // and drop the records and the list below. The site tells projects
    // apart by what their download carries: the chip record (13), the chip
    // configuration (10), the chip options but for their adapter mask (14)
    // and the valid-data map (17). A project has numbers where the records
    // taken while the site held it put them, until command 24 sets another
    // mode while it holds it; the site keeps that for the last
    // kMaxSNProjects projects, so a project downloaded again (the host
    // restarted, or loaded it anew) still has them. A Verify given no
    // records and no list takes a chip's number as the chip's own when each
    // of its groups lies where the numbers of the project the site holds
    // do, and compares every other byte with the host's data, the bytes of
    // a number another project wrote included.
    uint32_t SNMode() const;
    // Appends "<site SN> <socket 1-8> <index> <bytes>" (bytes as
    // WrittenSNBytes gives them) to this file for every serial number
    // written from now on (empty: no journal); false when it cannot be
    // opened.
    bool SetSNJournal(const std::string& path);
    // (socket, index) of every serial number written, in order.
    std::vector<std::pair<int, uint32_t>> WrittenSN() const;
    // The bytes of every serial number written, in the same order: its
    // groups' data in hexadecimal, the groups joined by "+" (the number,
    // whatever address it went to).
    std::vector<std::string> WrittenSNBytes() const;
    // The verification list the host sent last (custom tag 0x20000305: u32
    // count, then per group u64 address and u32 length; a list with a group
    // outside the chip is taken but not kept), until the next project's chip
    // data clear it. Taking a list, the
    // programmer reads those groups back from every active socket with a
    // chip and sends them before its answer (tag 0x20000305: u8 0, u8 mask
    // of those sockets, then per socket u8 number (1-8), u32 group count
    // and the groups: u64 address, u32 length, the bytes). Verify in
    // MultiDirect mode, with a list or with records of command 35, compares
    // the bytes a socket's record covers with the record and the rest with
    // the host's data (a socket without a record fails, so does a listed
    // byte its record leaves out; the records are used up). Outside
    // MultiDirect mode Verify leaves the listed groups out of the
    // comparison (each chip has its own number there).
    std::vector<std::pair<uint64_t, uint32_t>> SNVerifyList() const;
    // While on (off unless set), Program ends by sending the UID report
    // (custom tag 0x20000302): u16 UID size n, u8 mask of the active sockets
    // with a chip UID, u8 mask of those that passed, then eight slots of n
    // bytes, socket 1 first.
    void SetUIDReports(bool on);

    // An operation started by the network programmer's front end on its
    // own (no host in the loop): the same sockets, chips, scripted failures
    // and tallies as a command from the host, with the data of Program and
    // Verify taken from image (0xFF beyond its end). op is the host's
    // command code (66 Program, 67 Verify, 65 Erase, 53 Blank Check, 63
    // Secure); progress gets (bytes done, chip size) per chunk. The result
    // per socket: 0 passed or not taking part, else its error code.
    std::vector<uint16_t> RunLocalOperation(uint32_t op, const std::vector<uint8_t>& image,
                                            const std::function<void(uint32_t, uint32_t)>& progress);

    // What the host sent: the latest of it, within the record's bounds.
    std::vector<Message> Commands() const;
    std::vector<PackageRecord> Packages() const;
    std::vector<ParamDigest> Digests() const;
    // Each injected or built-in request with the host's reply to it.
    std::vector<std::pair<Message, Message>> Replies() const;
    // Counts of everything since the last ClearRecords.
    SimTotals Totals() const;
    void ClearRecords();
    int Connections() const;
    // Waits until the host has sent n commands since the record was
    // cleared; false on time-out.
    bool WaitCommands(size_t n, uint32_t ms) const;

    // Per socket, how many operations passed and failed there.
    struct SocketTally {
        uint32_t pass = 0;
        uint32_t fail = 0;
    };
    std::vector<SocketTally> Tally() const;

    // The whole chip of a socket (a chip above SimChipMemory::kWholeLimit
    // throws std::length_error), or a part of it.
    std::vector<uint8_t> Memory(int socket) const;
    std::vector<uint8_t> Memory(int socket, uint64_t address, uint32_t length) const;
    void SetMemory(int socket, const std::vector<uint8_t>& bytes);
    uint16_t ErrorCode(int socket) const;

    // Command 16 (chip status) answers these words in turn and then keeps
    // answering the last one; 0 when none is scripted.
    void SetChipStatusWords(std::vector<uint32_t> words);
    // The adapter information record command 3 answers instead of the
    // per-socket one (an empty record: the per-socket one again).
    void SetSocketQueryRecord(std::vector<uint8_t> record);
    // Chip detection (tag 0x20000004), the GANG16 active mask (tag
    // 0x10000001) and the scanned-number Verify notice (tag 0x20000120) as
    // received: (tag, the u32 of their data). The GANG16
    // command is answered with the status set here (0 unless set).
    std::vector<std::pair<uint32_t, uint32_t>> ControlTags() const;
    void SetGang16Status(uint8_t status);
    uint32_t Gang16Mask() const;

    // What the site does with command 163 unless a handler replaces it: the
    // adapter and chip-UID tags are answered with their data, any other tag
    // with status 0.
    void AnswerCustom(Exchange& ex);

    // The eMMC master card in the make socket (the custom tags of master-card
    // making: 0x10000100 with mode 2, 0x10000101, 0x10000110-0x1000011E).
    SimEmmcCard& EmmcCard() { return m_emmc; }

    // eMMC programming. With the chip from the project (SimConfig::
    // chipFromProject), a chip record of chip class 3 makes every socket
    // hold an eMMC card: its areas USER, BOOT1, BOOT2 (and RPMB, GPP1-GPP4
    // when the chip names them) from the chip's buffer description, GPP1-
    // GPP4 otherwise from the ExtCSD configuration of the project's eMMC
    // options, its erased content the master card's. An eMMC programmer
    // (the gang-C model, or a bottom board "BtmBoard-KQ02") is sent those
    // options at the project download (custom tag 0x10000100 with
    // Operation 1; a payload it cannot read is answered 1), then the
    // partition checks (0x1000011C). The options name the block runs of the
    // project's files, not their bytes: Program copies each run from the
    // master card onto the cards once the master's blocks give the run's
    // CRC-16 (else every socket fails and the site log says which run),
    // Verify checks each run's CRC-16 on each card, Erase erases the cards
    // whole, Blank Check fails a card that holds anything written. Program
    // and Verify fail without options (a site of a model that is sent
    // none) and for the whole-partition layout (CopySel 1), which is not
    // simulated.
    bool CardChip() const;
    SimCardMemory::Sizes CardAreas() const;
    SimEmmcJob EmmcJob() const;
    std::vector<uint8_t> ReadCard(int socket, uint32_t partition, uint64_t address, uint32_t length) const;
    uint64_t CardBytesHeld(int socket) const;
    // Turns every bit of one byte of a socket's card (a card that does not
    // hold what was written); false outside the card. The host can ask for
    // it as custom tag kTagAlterCard with u8 socket (0-based), u8
    // partition, u64 byte address: a scripting tag of the simulator, not a
    // programmer's.
    bool AlterCard(int socket, uint32_t partition, uint64_t address);
    static constexpr uint32_t kTagAlterCard = 0x7E5A0001;

    // What the site found wrong with what it was sent (a chip description it
    // cannot read, eMMC options it refuses ...), latest last; each line also
    // goes to the simulator's standard error.
    std::vector<std::string> Notes() const;

    // The record the site answers the site-information command with.
    std::vector<uint8_t> SiteInfoRecord() const;

    // Identity as the scans see it.
    void SetSerialNumber(const std::string& sn);
    void SetAlias(const std::string& alias);
    void SetModel(const std::string& model);
    SimNetIdentity NetIdentity() const;
    void SetNetIdentity(const SimNetIdentity& id);
    // The 588-byte record of the discovery answer.
    std::vector<uint8_t> DeviceRecord() const;
    // Whether the site answers discovery; and a change to make to each of
    // its discovery answers before it goes out.
    void SetUdpAnswers(bool on);
    bool UdpAnswers() const;
    // How many times each discovery answer goes out (1 unless set).
    void SetUdpRepeat(int times);
    int UdpRepeat() const;
    void SetUdpReplyMangler(std::function<void(std::vector<uint8_t>&)> mangler);
    std::function<void(std::vector<uint8_t>&)> UdpReplyMangler() const;
    // Set packets addressed to this site, as they arrived.
    std::vector<std::vector<uint8_t>> SetPackets() const;
    void RecordSetPacket(const std::vector<uint8_t>& packet);
    // The link the host reaches the site through is a USB bridge.
    void SetUsbTransport(bool usb);
    // 0 idle; 2 or 3 while a host holds it (after the host record tag).
    uint32_t HostStatus() const;
    // The alias, the settings block and (with netFlag) the network values of
    // a 588-byte device record, as the set packet and tag 0x20000001 give.
    void ApplySetting(uint8_t netFlag, const uint8_t* record);
    // Settings commands (tag 0x20000001) as received: u8 1, the network flag
    // and the device record.
    std::vector<std::vector<uint8_t>> SettingCommands() const;

    // Firmware download: command 19 names the file, every command 20 is one
    // block kept as received (as far as the record limit keeps a
    // programmer file's bytes), command 21 ends it. After 21 the site restarts
    // with the version and date of the file's header and drops the link.
    std::string FirmwareName() const;
    std::vector<std::vector<uint8_t>> FirmwareBlocks() const;
    std::vector<uint8_t> FirmwareBytes() const;
    // Block k (1-based) of the next downloads is answered with the status.
    void FailFirmwareBlock(int block, uint8_t status = 1);
    std::string FirmwareVersion() const;
    std::string FirmwareDate() const;  // "%d%02d%02d"
    void SetFirmware(const std::string& version, const std::string& date);

    // SD card test (tag 0x20000105): the status it answers and how long it
    // takes; the loop count and size of the last test.
    void SetSDTest(uint8_t status, uint32_t ms);
    std::pair<uint32_t, uint32_t> LastSDTest() const;

    // Boot-loader environment (tags 0x20000009 write, 0x20000008 read). With
    // silent reads the site answers a read with 0 and never sends the value.
    std::map<std::string, std::string> Environment() const;
    void SetEnvironment(const std::string& name, const std::string& value);
    void SetEnvReadSilent(bool silent);

private:
    friend class Exchange;

    void Run();
    void Serve(int fd);
    // Reads one whole message into the receive buffer; its length, or -1.
    // A command (sent by the host on its own, not a reply) keeps at most the
    // parameter bytes that anyone looks at, and the length field in the
    // buffer then gives the bytes kept; its digest goes to the record.
    int64_t ReceiveRaw(bool command = false);
    bool ReceiveMessage(Message& msg, bool command = false);
    // Parameter bytes of a command that its handling and the record need;
    // *digest tells whether the record takes its digest.
    uint32_t ParamBytesKept(uint32_t cmd, uint32_t length, bool* digest) const;
    // A final answer's last package may go out twice or be kept back for
    // the next answer.
    void SendMessage(const Message& msg, Repeat repeat = Repeat::None);
    void SendBytes(const uint8_t* bytes, size_t length);
    void HandleCommand(Exchange& ex);
    // Commands 19, 20 and 21.
    void HandleFirmware(Exchange& ex);
    // The maintenance tags; false for any other tag.
    bool HandleMaintenanceTag(Exchange& ex, uint32_t tag, const uint8_t* data, uint32_t length);
    void RunOperation(Exchange& ex);
    // Program, Verify, Erase and Blank Check of the sockets' eMMC cards;
    // ok and err as RunOperation keeps them.
    void RunCardOperation(Exchange& ex, uint32_t op, std::vector<int>& ok, std::vector<uint16_t>& err,
                          bool realistic);
    // The steps of Program's sequence before its own step and after it
    // (both empty when Program runs alone).
    void ProgramStepsAround(std::vector<uint32_t>& before, std::vector<uint32_t>& after) const;
    // The steps in order on the sockets still passing (ok, err as
    // RunOperation keeps them); a chip erased by a step no longer holds
    // the image, in holds either.
    void RunSteps(Exchange& ex, const std::vector<uint32_t>& steps, std::vector<int>& ok, std::vector<uint16_t>& err,
                  std::vector<uint8_t>& holds, bool realistic, bool cards);
    // Command 13: with chipFromProject, the chip of the project sizes the
    // sockets' chips (erased when the size changes), and an eMMC chip the
    // cards and the master card. Its status: 0, or 1 for a record or a
    // card description it cannot read (noted).
    uint8_t TakeChipData(const std::vector<uint8_t>& param);
    // Custom tags 0x10000100 (Operation 1) and 0x1000011C; their status.
    uint8_t TakeEmmcOptions(const uint8_t* data, uint32_t length);
    uint8_t TakeEmmcChecks(const uint8_t* data, uint32_t length);
    // The cards' areas as the chip and the options give them (GPP1-GPP4 not
    // named by the chip: from the options, or as the cards have them until
    // options come); erased cards when they change. Caller holds m_mx.
    void ApplyCardAreas(bool fromOptions);
    void Note(const std::string& text);
    // The failure code scripted for this socket and operation, 0 for none;
    // a counted script is used up by it. Caller holds m_mx.
    uint16_t TakeFailure(int socket, uint32_t op);
    void Record(const Message& request, const Message& reply);
    // True once when a scripted drop is due after this many requests.
    bool TakeDrop(int requestsSent);
    // Follows the host's hold on the site: the host record tag marks it
    // held, the release command and the end of the link free it.
    void TrackHost(const Message& cmd);
    // Follows what identifies the project the host downloads (see SNMode).
    void TrackProject(const Message& cmd);
    // The 166-byte answer of the socket query.
    std::vector<uint8_t> SocketQueryRecord() const;

    const int m_index;
    const std::string m_address;
    uint16_t m_port;
    std::string m_sn, m_alias, m_model;
    int m_sockets;
    uint32_t m_chipSize;   // under m_mx; the site's thread reads it unlocked
    const bool m_chipFromProject;

    int m_listen = -1;
    int m_conn = -1;
    std::thread m_thread;
    bool m_stop = false;
    uint16_t m_sequence = 1;

    mutable std::mutex m_mx;
    mutable std::condition_variable m_cv;
    std::map<uint32_t, Handler> m_handlers;
    std::vector<SimFailure> m_failures;
    uint32_t m_activeMask;
    std::vector<uint32_t> m_chipStatus;
    std::vector<uint8_t> m_socketRecord;
    size_t m_chipStatusNext = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_controlTags;
    uint8_t m_gang16Status = 0;
    uint32_t m_gang16Mask = 0;
    struct Chip {
        bool present = true;
        bool secured = false;
        bool illegal = false;
        std::vector<uint8_t> uid;
        SimAdapter adapter;
        // What an operation on the socket leaves: Secure locks the chip,
        // Erase unlocks it, and the adapter counts the insertion (and a
        // failure) when a chip is there.
        void Took(uint32_t op, bool passed)
        {
            if (passed && op == 63) secured = true;
            if (passed && op == 65) secured = false;
            if (!present) return;
            ++adapter.current;
            if (!passed) ++adapter.failCount;
        }
    };
    std::vector<Chip> m_chips;
    uint32_t m_answerDelay = 0;
    bool m_silent = false;
    uint32_t m_trickle = 0;
    int m_dropAfter = -1;
    bool m_loseLink = false;
    LinkLoss m_linkLoss = LinkLoss::Drop;
    // The scripted loss of LoseLinkBeforeResults, when one is due: the
    // operation ends there (LinkLost is thrown). Returns when none is due.
    void TakeLinkLoss(Exchange& ex);
    bool m_malformedNext = false;
    Malformed m_malformed = Malformed::BadSignature;
    Repeat m_repeat = Repeat::None;
    // A final package kept back for the next answer; the site's thread only.
    std::vector<uint8_t> m_heldPackage;
    std::vector<Message> m_inject;
    std::vector<std::vector<uint8_t>> m_secureRequests;
    uint32_t m_chipKeyReply = 0;
    uint32_t m_programRuns = 0;
    uint32_t m_chunk;
    size_t m_recordLimit = kDefaultRecordLimit;
    bool m_recordDigests = false;
    bool m_realisticTimes = false;
    RecordBounds m_bounds;
    SimTotals m_totals;
    std::deque<ParamDigest> m_digests;
    std::deque<Message> m_commands;
    size_t m_commandBytes = 0;   // parameter bytes of m_commands
    std::deque<PackageRecord> m_packages;
    std::deque<std::pair<Message, Message>> m_replies;
    // Drops the oldest records beyond the bounds. Caller holds m_mx.
    void TrimRecords();
    int m_connections = 0;
    std::vector<SimChipMemory> m_memory;
    // The data of the last Program, and per socket whether its memory
    // equals them byte for byte (1): programming or verifying such a socket
    // with the same data again needs no pass over its memory. Every other
    // change of a socket's memory clears its flag. Under m_mx.
    SimChipMemory m_image;
    bool m_imageSet = false;
    std::vector<uint8_t> m_holdsImage;
    std::vector<uint16_t> m_errors;
    std::vector<SocketTally> m_tally;   // under m_mx
    std::string m_peerAddress;
    SimNetIdentity m_net;
    bool m_udpAnswers = true;
    int m_udpRepeat = 1;
    std::function<void(std::vector<uint8_t>&)> m_udpMangler;
    std::vector<std::vector<uint8_t>> m_setPackets;
    bool m_usbTransport = false;
    struct PendingSN {
        uint32_t index = 0;
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> groups;
    };
    uint32_t m_snMode = 0;
    std::map<int, PendingSN> m_pendingSN;
    // Per socket, the number its chip carries: the record a Program in
    // MultiDirect mode wrote into it, until the chip is erased or another
    // takes its place (no groups: none).
    std::vector<PendingSN> m_chipSN;
    // The project the site holds, as its download identifies it: the
    // CRC-32 of the chip record, the chip configuration, the chip options
    // with their adapter mask zeroed and the valid-data map (0 for a part
    // not sent since the chip record).
    using ProjectId = std::array<uint32_t, 4>;
    ProjectId m_project{};
    // Per project, where its numbers lie: address and length of each group
    // of the records taken in MultiDirect mode while the site held it (a
    // project without an entry has no numbers). The most recently used
    // last; the oldest goes beyond kMaxSNProjects. Records of one project
    // name the same few groups; kMaxSNArea bounds a host that moves them.
    struct SNArea {
        ProjectId project;
        std::vector<std::pair<uint64_t, size_t>> groups;
    };
    std::vector<SNArea> m_snAreas;
    static constexpr size_t kMaxSNProjects = 16;
    static constexpr size_t kMaxSNArea = 64;
    // The entry of the project the site holds; end() when it has none.
    // Caller holds m_mx.
    std::vector<SNArea>::const_iterator HeldProjectSNArea() const;
    // Whether each group of the number lies where the numbers of the
    // project the site holds do. Caller holds m_mx.
    bool InSNArea(const PendingSN& sn) const;
    // The number a Verify takes as the socket's chip's own: the one its
    // chip carries when it lies where the project's numbers do and no
    // verification list is held; else none. Caller holds m_mx.
    const PendingSN* ChipOwnNumber(size_t socket) const;
    // The serial-number verification list (custom tag 0x20000305 from the
    // host): address and length of each group of a serial number.
    std::vector<std::pair<uint64_t, uint32_t>> m_snVerifyList;
    bool m_uidReports = false;
    int m_journal = -1;
    std::vector<std::pair<int, uint32_t>> m_writtenSN;
    std::vector<std::string> m_writtenSNBytes;
    // Command 35: 0, or 1 for a stream it cannot take.
    uint8_t TakeSNStream(const std::vector<uint8_t>& p);
    // The chip's bytes against the host's, except inside expected's groups
    // (there against expected's bytes) and inside the verification list's
    // groups (there not at all without expected; with it, a listed byte it
    // leaves out fails).
    bool SameOutsideSN(const SimChipMemory& chip, const uint8_t* data, uint32_t addr, uint32_t len,
                       const PendingSN* expected) const;
    void SendSNReadBack(Exchange& ex, uint32_t mask);
    void SendUIDReport(Exchange& ex, const std::vector<int>& ok, uint32_t active);
    bool m_hostHeld = false;
    std::vector<std::vector<uint8_t>> m_settingCommands;
    std::string m_fwVersion = "V0.80";
    std::string m_fwDate = "20240506";
    std::string m_fwName;
    std::vector<std::vector<uint8_t>> m_fwBlocks;   // the first m_fwCount are the last download's
    size_t m_fwCount = 0;
    int m_fwFailBlock = 0;
    uint8_t m_fwFailStatus = 1;
    uint8_t m_sdStatus = 0;
    uint32_t m_sdMillis = 0;
    std::pair<uint32_t, uint32_t> m_sdLast{0, 0};
    std::map<std::string, std::string> m_env;
    bool m_envSilent = false;
    SimEmmcCard m_emmc;
    // eMMC programming, under m_mx: whether the chip is a card, the areas
    // its description names (0: not named), the options, the cards.
    bool m_cardChip = false;
    SimCardMemory::Sizes m_namedAreas{};
    SimEmmcJob m_emmcJob;
    // The step sequences of the options the site holds, under m_mx.
    SimSequence m_steps;
    std::vector<SimCardMemory> m_cards;
    mutable std::mutex m_noteMx;
    std::deque<std::string> m_notes;
    // Receive buffer, reused from message to message; it holds the kept
    // bytes of one message.
    std::unique_ptr<uint8_t[]> m_rx;
    size_t m_rxCap = 0;
};

class Simulator {
public:
    Simulator() = default;
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Start(const SimConfig& cfg, std::string* error = nullptr);
    void Stop();
    size_t SiteCount() const { return m_sites.size(); }
    SimSite& Site(size_t i) { return *m_sites.at(i); }
    // Port the sites answer discovery on; 0 when they do not.
    uint16_t UdpPort() const;
    // The next discovery query from a loopback address is also answered by
    // count forged programmers (serial numbers "FORGE00001" ...), each
    // claiming a loopback address where nothing listens (answer i:
    // 127.1.<i / 256>.<i % 256>). With models above 1, answer i names the
    // model "FORGEM<i % models>" instead of the sites' default one.
    void FloodDiscovery(int count, int models = 1);

private:
    bool StartSites(const SimConfig& cfg, std::string* error);

    std::vector<std::unique_ptr<SimSite>> m_sites;
    std::shared_ptr<UdpResponder> m_udp;
};

} // namespace progsim
