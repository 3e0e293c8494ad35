// Test doubles of the programmer link's neighbours: a site panel that
// records what it is told, a plain data buffer, a log sink that keeps the
// lines, a remote client, and a fixture with a simulated site connected over
// loopback.
#pragma once

#include "common/CBaseView.h"
#include "devlink/CDevNet.h"
#include "devlink/CDlgSiteBase.h"
#include "common/CLogMsg.h"
#include "project/CProjInfo.h"
#include "common/abi/IDataBuffer.h"
#include "devlink/IRemoteSink.h"
#include "common/RemoteOutput.h"
#include "progsim/ProgSim.h"
#include "devlink/SITEINFO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class FakePanel : public CDlgSiteBase {
public:
    void Print(int, const char* fmt, ...) override
    {
        char b[4096];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        prints.push_back(b);
    }
    void SetProgress(uint32_t current, uint32_t total) override { progress.push_back({current, total}); }
    int32_t SetSktResult(const uint32_t* words, uint32_t n) override
    {
        results.emplace_back(words, words + n);
        return resultReturn;
    }
    void EnableOperation(int) override {}
    void PostAdpEnable(uint32_t) override {}
    void UpdateAdapter(uint32_t*, SITEINFO*) override {}
    void EnableAutoWorker(int) override {}

    std::vector<std::string> prints;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::vector<std::vector<uint32_t>> results;
    int32_t resultReturn = 0;
};

class VecBuffer : public IDataBuffer {
public:
    explicit VecBuffer(size_t size = 0) : bytes(size, 0xFF) {}
    uint64_t Read(uint64_t address, void* data, uint64_t length) override
    {
        std::memset(data, 0xFF, size_t(length));
        if (address >= bytes.size()) return 0;
        uint64_t n = std::min<uint64_t>(length, bytes.size() - address);
        std::memcpy(data, bytes.data() + address, size_t(n));
        return n;
    }
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override
    {
        if (address >= bytes.size()) return 0;
        uint64_t n = std::min<uint64_t>(length, bytes.size() - address);
        std::memcpy(bytes.data() + address, data, size_t(n));
        return n;
    }
    int InitBuffer(uint64_t size, uint32_t) override
    {
        bytes.assign(size_t(size), 0xFF);
        return 0;
    }
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override { return bytes.size(); }
    int GetBufferInfoList(std::list<BufferInfoExt>*) override { return 0; }

    std::vector<uint8_t> bytes;
};

class LogCapture : public CBaseView {
public:
    void Print(int level, const char* fmt, ...) override
    {
        char b[4096];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> l(mx);
        lines.push_back({level, b});
    }
    void SetProgress(uint32_t, uint32_t) override {}
    bool Has(const std::string& text) const
    {
        std::lock_guard<std::mutex> l(mx);
        return std::any_of(lines.begin(), lines.end(), [&](const auto& e) { return e.second.find(text) != std::string::npos; });
    }
    size_t Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> l(mx);
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto& e) { return e.second.find(text) != std::string::npos; }));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(mx);
        lines.clear();
    }
    mutable std::mutex mx;
    std::vector<std::pair<int, std::string>> lines;
};

class FakeRemote : public IRemoteSink {
public:
    int GetClientCharCode() override { return charCode; }
    void SetProgress(const CString& target, uint32_t current, uint32_t total) override
    {
        progress.push_back({target.str(), current, total});
    }
    void SetStatus(const CString& sn, uint32_t mask, uint32_t count) override { status.push_back({sn.str(), mask, count}); }
    void StatusChange(const CString& sn, const uint8_t* data, uint32_t length) override
    {
        statusChanges.push_back({sn.str(), std::vector<uint8_t>(data, data + length)});
    }
    int DoCustom(const CString& sn, uint32_t tag, const uint8_t* data, uint32_t length, std::vector<uint8_t>*) override
    {
        customs.push_back({sn.str(), tag, std::vector<uint8_t>(data, data + length)});
        return customResult;
    }

    struct Progress { std::string target; uint32_t current, total; };
    struct Status { std::string sn; uint32_t mask, count; };
    struct Change { std::string sn; std::vector<uint8_t> data; };
    struct Custom { std::string sn; uint32_t tag; std::vector<uint8_t> data; };
    int charCode = 0;
    int customResult = 0;
    std::vector<Progress> progress;
    std::vector<Status> status;
    std::vector<Change> statusChanges;
    std::vector<Custom> customs;
};

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

inline uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// A site of the simulator on 127.0.0.1 at a port of its own, with a TCP link
// connected to it, a panel, the project's data buffer and a log sink.
class SimSiteTest : public ::testing::Test {
protected:
    virtual void Configure(progsim::SimConfig& cfg) { (void)cfg; }

    void SetUp() override
    {
        progsim::SimConfig cfg;
        cfg.firstAddress = "127.0.0.1";
        cfg.port = 0;
        cfg.model = "ZT4700";
        cfg.sockets = 8;
        cfg.chipSize = 0x4000;
        cfg.chunkSize = 0x1000;
        cfg.udpPort = -1;
        Configure(cfg);
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        site.strSN = sim.Site(0).SerialNumber();
        site.strAlias = sim.Site(0).Alias();
        site.strType = cfg.model;
        site.strIP = "127.0.0.1";
        site.wNetPort = sim.Site(0).Port();
        site.dwLinkFlags = 2;
        site.sktCount = 8;
        site.pDlg = &panel;
        CLogMsg::SetSink(&logs);
        buffer.bytes.assign(0x10000, 0xFF);
        GProjInfo().SetDataBuffer(&buffer);
        ASSERT_EQ(link.Connect(&site), 1);
    }

    void TearDown() override
    {
        SetRemoteSink(nullptr);
        SetServerMode(0);
        link.Disconnect();
        sim.Stop();
        GProjInfo().SetDataBuffer(nullptr);
        CLogMsg::SetSink(nullptr);
    }

    progsim::SimSite& Sim() { return sim.Site(0); }

    progsim::Simulator sim;
    SITEINFO site;
    FakePanel panel;
    VecBuffer buffer;
    LogCapture logs;
    CDevNet link;
};
