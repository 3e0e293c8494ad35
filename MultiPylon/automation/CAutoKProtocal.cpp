/*
 * Exchanges small packets with an automatic handler over a serial port. A reader thread collects
 * bytes into packets, checks them, and passes enable masks to the manager or records ready modules
 * in m_ready. Callers poll that list with FillReadSite and clear entries with RemoveReadyFlag,
 * while commands are written without waiting for an answer. m_lock covers the ready list, the
 * writes and the closing of the port; m_stop together with Wake ends the reader.
 */
#include "CAutoKProtocal.h"

#include "common/CSerial.h"
#include "devlink/CDevMng.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
const uint8_t kQuerySiteEn[4] = {0xAA, 0x01, 0xFE, 0x00};
const uint8_t kTellDevReady[4] = {0xAA, 0x02, 0xFD, 0x00};

// The check byte of a packet: the XOR of every byte before it.
uint8_t XorOf(const uint8_t* data, size_t length)
{
    uint8_t x = 0;
    for (size_t i = 0; i < length; ++i) x ^= data[i];
    return x;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
} // namespace

CAutoKProtocal::CAutoKProtocal(CDevMng* manager, const KProtocalCfg& settings) : m_manager(manager), m_cfg(settings)
{
    m_version[0] = 0;
    m_version[1] = 1;
}

CAutoKProtocal::~CAutoKProtocal()
{
    // Also a link whose Open stopped half-way lets go of its reader and port.
    m_stop = 1;
    m_dev.Wake();
    // The reader is stopped before m_lock is taken, because HandlePacket takes that lock on the
    // reader's thread and waiting for it while holding the lock could hang.
    m_reader.Stop();
    std::lock_guard<CCriticalSection> l(m_lock);
    m_dev.Close();
}

// Returns 0, or -1 for a mode other than 1, -2 when the port does not open, -4 when the purge or
// the line settings fail, and -7 when the reader does not start.
int CAutoKProtocal::Open(int mode, const void* settings)
{
    m_mode = mode;
    m_dumpEn = m_cfg.DumpPackEn;
    m_sendTryCnt = m_cfg.SendTryCnt;
    m_delayModule = m_cfg.DelayModule;
    if (mode != 1) return -1;
    if (settings) m_settings = *static_cast<const UartSettings*>(settings);

    // Used only in the log line; the device itself comes from the port table. Windows needs the
    // longer form for ports above COM9.
    CString name;
    if (m_settings.port <= 9)
        name.Format("COM%d", m_settings.port);
    else
        name.Format("\\\\.\\COM%d", m_settings.port);
    const std::string table = m_portTable.empty() ? CSerialPort::DefaultPortTable() : m_portTable;
    if (m_dev.Open(CSerialPort::DeviceOfPort(m_settings.port, table)) != 0) {
        PrintLog(2, "Open com failed ComPort=%s", name.GetString());
        PrintWinError("Open com", uint32_t(m_dev.LastError()));
        return -2;
    }
    if (m_dev.Purge() != 0) {
        PrintLog(2, "PurgeComn failed");
        m_dev.Close();
        return -4;
    }
    int result = 0;
    SerialLineParams line;
    line.baud = m_settings.baud;
    line.parity = m_settings.parity;
    line.stopBits = m_settings.stopBits;
    line.dataBits = m_settings.dataBits;
    line.handshake = m_settings.handshake;
    if (m_dev.Apply(line) != 0) {
        PrintLog(2, "SetCommState failed");
        // The port stays open and the reader still starts, but m_open is not set. Close therefore
        // tests the device, not m_open.
        result = -4;
    }
    // Drops what arrived before the line settings were applied.
    m_dev.Purge();
    // All of this is set before the reader starts: FeedBytes uses the packet state without a lock,
    // and a leftover m_stop would end the first ReadTurn at once.
    m_accCount = 0;
    m_expected = 0;
    m_stop = 0;
    m_reader.m_handler = &CAutoKProtocal::ReaderProc;
    m_reader.m_context = this;
    if (!m_reader.Start() || !m_reader.Post(kMsgStartReading)) {
        PrintLog(2, "Create read event failed");
        m_stop = 1;
        m_dev.Wake();
        m_reader.Stop();
        m_dev.Close();
        return -7;
    }
    if (result == 0) m_open = 1;
    return result;
}

int CAutoKProtocal::Close()
{
    if (m_mode != 1 || !m_dev.IsOpen()) return 0;
    // Wake the reader and any writer, wait for the reader, then let go of
    // the port under the lock so no write is inside it.
    m_stop = 1;
    m_dev.Wake();
    m_reader.Stop();
    std::lock_guard<CCriticalSection> l(m_lock);
    m_dev.Close();
    m_open = 0;
    return 0;
}

// Stays in this one message for as long as ReadTurn returns 0, so the thread handles no other
// message until the link stops or fails.
int CAutoKProtocal::ReaderProc(const MSG& msg, void* context)
{
    auto* self = static_cast<CAutoKProtocal*>(context);
    if (msg.message != kMsgStartReading) return 0;
    while (self->ReadTurn() == 0) {
    }
    return 1;
}

int CAutoKProtocal::ReadTurn()
{
    if (m_stop) return -2;
    uint8_t buffer[kReadChunk];
    const int got = m_dev.Read(buffer, sizeof buffer, -1);
    if (got == 0) return 0;
    if (got == CSerialPort::kReadClosed) return -2;
    if (got < 0) {
        // The device failed or hung up: nothing more will arrive.
        PrintLog(2, "ClearCommError ErrorCode=0x%X", unsigned(m_dev.LastError()));
        return -3;
    }
    if (m_dumpEn) {
        PrintLog(1, "GetUartData, Length=%d,dwBytesRead=%d,InternalHigh=%d", got, got, got);
        PrintHex(1, buffer, got, 16);
    }
    FeedBytes(buffer, size_t(got));
    return 0;
}

// Builds packets byte by byte; a packet may be split over several reads, since the partial one
// stays in m_acc. The second byte decides the length, and completion is tested from the third byte
// on.
void CAutoKProtocal::FeedBytes(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (m_accCount >= kMaxPacket) {
            PrintLog(2, "ErrMsg: Uart packet size max=%d", int(kMaxPacket));
            m_accCount = 0;
        }
        m_acc[m_accCount++] = data[i];
        if (m_accCount == 2) {
            if (m_acc[0] == 0xAA) {
                // The length byte counts everything but the check byte: with two masks the packet
                // is head, length 5, count 2, two masks and check, so 6 bytes in all.
                m_expected = size_t(m_acc[1]) + 1;
                // Shorter than its own head and check byte: no packet can
                // follow this start, so it goes like an unknown one.
                if (m_expected < 3) m_accCount = 0;
            } else if (m_acc[0] >= 0xFA) {
                // Heads 0xFA to 0xFF announce a ready module and have a fixed length of ten bytes.
                m_expected = 10;
            } else {
                m_accCount = 0;
            }
        } else if (m_accCount >= 3 && m_accCount >= m_expected) {
            // Whatever follows in the same read starts the next packet.
            HandlePacket(m_acc.data(), m_expected);
            m_accCount = 0;
        }
    }
}

void CAutoKProtocal::HandlePacket(const uint8_t* packet, size_t length)
{
    if (m_dumpEn) {
        PrintLog(1, "======Get Data From COM=====");
        PrintHex(1, packet, int(length), 16);
    }
    const uint8_t computed = XorOf(packet, length - 1);
    const uint8_t received = packet[length - 1];
    if (computed != received) {
        PrintLog(2, "Get damaged package");
        PrintHex(2, packet, int(length), 16);
        PrintLog(2, "CheckSum should be 0x%02X, but get 0x%X", computed, received);
        PrintLog(2, "Get a damaged packet, discard it");
        return;
    }
    // The check byte is left out, so it cannot be read as a mask.
    CSerial in(packet, uint32_t(length - 1));
    uint8_t head = 0;
    in >> head;
    if (head == 0xAA) {
        uint8_t size = 0, count = 0;
        in >> size;
        // A three-byte packet has no count after its length byte and is ignored.
        if (in.GetLength() == 0) return;
        in >> count;
        // Only the masks the packet holds.
        const uint32_t held = std::min<uint32_t>(count, in.GetLength());
        std::vector<std::pair<CString, int>> enables;
        for (uint32_t i = 0; i < held; ++i) {
            uint8_t mask = 0;
            in >> mask;
            enables.emplace_back(CString(char('A' + i)), int(mask));
        }
        // Called on the reader's thread with m_lock free, so a write made from inside the manager
        // can still take it.
        if (!enables.empty() && m_manager) m_manager->ApplyAutoAdapterEnable(enables);
        return;
    }
    // 0xFA is module 1, logged as 'A', and 0xFF is module 6. The bytes after the head are not
    // used.
    const int module = head - 0xF9;
    {
        std::lock_guard<CCriticalSection> l(m_lock);
        // A repeated ready packet adds no second entry, so one RemoveReadyFlag clears the module.
        if (std::find(m_ready.begin(), m_ready.end(), module) == m_ready.end()) m_ready.push_back(module);
    }
    PrintLog(1, "Automatic: Get Module %c Ready", char(64 + module));
}

// Sends the packet m_sendTryCnt times, also after a write that succeeded, and returns the byte
// count of the last write, 0 if that one failed, or -1 once the link is stopped. The lock is held
// through the pauses, so packets from different threads do not mix, but users of the ready list
// wait as well.
int CAutoKProtocal::WritePacket(const uint8_t* packet, int length)
{
    std::lock_guard<CCriticalSection> l(m_lock);
    if (m_dumpEn) {
        PrintLog(1, "======Write To COM=====");
        PrintHex(1, packet, length, 16);
    }
    int result = 0;
    for (int i = 0; i < m_sendTryCnt; ++i) {
        // Tested before each repeat: Close sets m_stop before it asks for the lock, so it does not
        // have to wait for the remaining repeats.
        if (m_stop || !m_dev.IsOpen()) {
            result = -1;
            break;
        }
        result = m_dev.Write(packet, size_t(length));
        if (result < 0) result = 0;
        SleepMs(kWriteGapMs);
    }
    // Still under the lock, so the next packet cannot start before this pause is over.
    if (m_delayModule > 0) SleepMs(m_delayModule);
    return result;
}

std::array<uint8_t, 10> CAutoKProtocal::ResultPacket(int module, uint32_t passMask)
{
    std::array<uint8_t, 10> packet{};
    packet[0] = uint8_t(module + 0xF9);
    // One byte per mask bit, lowest first: 1 when set, 2 when clear. A mask of 0x05 gives 1 2 1 2
    // 2 2 2 2.
    for (int s = 0; s < 8; ++s) packet[size_t(1 + s)] = (passMask >> s) & 1 ? 1 : 2;
    packet[9] = XorOf(packet.data(), 9);
    return packet;
}

// Success means only that the last write took all four bytes; the masks reach the manager later
// through HandlePacket.
int CAutoKProtocal::QuerySiteEn() { return WritePacket(kQuerySiteEn, 4) == 4 ? 0 : -1; }

int CAutoKProtocal::TellDevReady(const CString&) { return WritePacket(kTellDevReady, 4) == 4 ? 0 : -1; }

// The module's ready flag stays set; the caller clears it with RemoveReadyFlag.
int CAutoKProtocal::SetDoneSite(int module, uint32_t passMask, uint32_t)
{
    const auto packet = ResultPacket(module, passMask);
    return WritePacket(packet.data(), int(packet.size())) == 10 ? 0 : -1;
}

// Sets bit module - 1 for each ready module, so modules 1 and 3 give 0x05 and a result of 2. The
// flags are only read, and the next call reports them again.
int CAutoKProtocal::FillReadSite(uint32_t* mask, int words)
{
    for (int i = 0; mask && i < words; ++i) mask[i] = 0;
    std::lock_guard<CCriticalSection> l(m_lock);
    int result = int(m_ready.size());
    for (int m : m_ready) {
        const int word = (m - 1) / 32;
        if (!mask || word >= words) {
            PrintLog(2, "FillReadSite Error, Size=%d, but SiteNum=%d", words, m);
            // One module that does not fit turns the result into 0, though the bits of those that
            // fit are still set.
            result = 0;
            continue;
        }
        mask[word] |= 1u << ((m - 1) % 32);
    }
    return result;
}

int CAutoKProtocal::RemoveReadyFlag(int module)
{
    std::lock_guard<CCriticalSection> l(m_lock);
    const auto it = std::find(m_ready.begin(), m_ready.end(), module);
    if (it == m_ready.end()) return -1;
    m_ready.erase(it);
    PrintLog(1, "Automatic: Remove Module %c Ready Flag", char(64 + module));
    return 0;
}

std::vector<int> CAutoKProtocal::ReadyModules()
{
    std::lock_guard<CCriticalSection> l(m_lock);
    return m_ready;
}

int CAutoKProtocal::GetSiteIdxByAlias(const CString& autoName)
{
    if (autoName.IsEmpty()) return -1;
    const char c = autoName.GetString()[0];
    if (c < 'A' || c > 'Z') return -1;
    // Modules count from 1 here: 'A' gives 1 and 'Z' gives 26, unlike the handler link, where 'A'
    // is 10.
    return c - 64;
}

int CAutoKProtocal::GetAliasBySiteIdx(CString& autoName, int module)
{
    autoName = CString(char(64 + module));
    return 0;
}

// Nothing is asked on the line: the version is fixed at 1.0, and the result is 1, not 0.
int CAutoKProtocal::GetProtocalVersion()
{
    m_version[1] = 1;
    m_version[0] = 0;
    return 1;
}
