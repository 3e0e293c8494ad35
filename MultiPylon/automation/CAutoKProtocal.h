// The automation link of a chip handler that speaks short binary packets on
// a serial port ("KProtocal"). The program sends two four-byte commands
// (query the enables, programmers ready) and a ten-byte result per module;
// the handler sends, whenever it likes, the module enables and one
// module-ready packet per module whose chips are in place. A reader thread
// collects those packets; the ready modules wait in a list that the device
// manager polls. Modules are named by letters: 'A' is module 1.
#pragma once

#include "common/CLogMsg.h"
#include "common/CMultiCfg.h"
#include "common/CWorkThread.h"
#include "common/UartSettings.h"
#include "common/platform/SerialPort.h"
#include "common/platform/Sync.h"
#include "devlink/IAutomatic.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

class CDevMng;

class CAutoKProtocal : public IAutomatic, public CLogMsg {
public:
    static constexpr UINT kMsgStartReading = 0x600;
    static constexpr size_t kMaxPacket = 256;
    // Bytes taken from the port per read.
    static constexpr size_t kReadChunk = 512;
    // Pause after every write of a packet.
    static constexpr int kWriteGapMs = 200;

    // manager receives the enables (none: they are dropped); settings holds
    // the dump switch, the repeat count and the pause that Open takes.
    CAutoKProtocal(CDevMng* manager, const KProtocalCfg& settings);
    ~CAutoKProtocal() override;
    CAutoKProtocal(const CAutoKProtocal&) = delete;
    CAutoKProtocal& operator=(const CAutoKProtocal&) = delete;

    // mode 1 with a UartSettings record: 0, -1 another mode, -2 the port
    // cannot be opened, -4 the line settings are refused or the port cannot
    // be purged, -7 the reader cannot start.
    int Open(int mode, const void* settings) override;
    int Close() override;
    int IsOpen() override { return m_open.load(); }
    int Reserved(int, int) override { return 0; }
    int FillReadSite(uint32_t* mask, int words) override;
    int RemoveReadyFlag(int module) override;
    int GetSiteIdxByAlias(const CString& autoName) override;
    int GetAliasBySiteIdx(CString& autoName, int module) override;
    int SetDoneSite(int module, uint32_t passMask, uint32_t activeMask) override;
    int PostMsgToAutomatic(int, int, const uint8_t*) override { return 0; }
    int QuerySiteEn() override;
    int TellDevReady(const CString& text) override;
    int GetAutoName(int, CString& name) override
    {
        name = "Unknown";
        return 0;
    }
    int GetProtocalVersion() override;
    int SetTask(const CString&) override { return 0; }

    // The port table the COM number is looked up in (data/ComPorts.ini
    // beside the program unless set).
    void SetPortTable(const std::string& path) { m_portTable = path; }
    // Bytes as one read of the port gives them: every complete packet is
    // handled, what follows waits for the rest of its packet.
    void FeedBytes(const uint8_t* data, size_t length);
    // The ready modules in arrival order.
    std::vector<int> ReadyModules();
    // The ten-byte result packet of a module.
    static std::array<uint8_t, 10> ResultPacket(int module, uint32_t passMask);
    int SendTryCnt() const { return m_sendTryCnt; }

private:
    static int ReaderProc(const MSG& msg, void* context);
    // One read: 0 go on, non-zero the reader ends.
    int ReadTurn();
    void HandlePacket(const uint8_t* packet, size_t length);
    // Writes the packet m_sendTryCnt times under the lock: the byte count of
    // the last write, -1 when the port is closed, 0 when nothing was tried.
    int WritePacket(const uint8_t* packet, int length);

    CDevMng* m_manager;
    KProtocalCfg m_cfg;
    std::vector<int> m_ready;                  // under m_lock
    std::array<uint8_t, kMaxPacket> m_acc{};   // reader thread only
    size_t m_accCount = 0;
    size_t m_expected = 0;
    int m_mode = 0;
    UartSettings m_settings;
    CSerialPort m_dev;
    CWorkThread m_reader;
    std::atomic<int> m_stop{0};
    int m_dumpEn = 0;
    int m_sendTryCnt = 4;
    int m_delayModule = 0;
    std::atomic<int> m_open{0};
    CCriticalSection m_lock;
    std::string m_portTable;
};
