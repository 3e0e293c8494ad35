// Test doubles of the programmer link's neighbours: the recording site
// panel, in-memory data buffer and log capture of the test support, a remote
// client, and a fixture with a simulated site connected over loopback.
#pragma once

#include "devlink/CDevNet.h"
#include "common/CLogMsg.h"
#include "project/CProjInfo.h"
#include "devlink/IRemoteSink.h"
#include "common/RemoteOutput.h"
#include "progsim/ProgSim.h"
#include "devlink/SITEINFO.h"
#include "LogCapture.h"
#include "MemBuffer.h"
#include "RecordingPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using support::LogCapture;
using support::MemBuffer;
using support::RecordingPanel;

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
        GProjInfo().SetDataBuffer(&buffer);
        ASSERT_EQ(link.Connect(&site), 1);
    }

    void TearDown() override
    {
        // A remote client of the test may be gone already: nothing goes to
        // it while the link closes.
        SetRemoteSink(nullptr);
        SetServerMode(0);
        link.Disconnect();
        sim.Stop();
    }

    progsim::SimSite& Sim() { return sim.Site(0); }

    progsim::Simulator sim;
    SITEINFO site;
    RecordingPanel panel;
    MemBuffer buffer{0x10000};
    LogCapture logs;
    CDevNet link;
};
