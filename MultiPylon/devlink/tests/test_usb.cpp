// The programmer link over USB, end to end through the fake bus to a
// simulated site: finding the device, the lock against a second holder, the
// framing of every transfer and its failures.
#include "support/DevMngTestUtil.h"
#include "devlink/SiteInfoReader.h"

#include <cstdio>
#include <sys/wait.h>

class UsbLink : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 1; }

    void SetUp() override
    {
        DevMngTest::SetUp();
        device = PlugUsb(0, "\\Device\\USBPDO-5");
        site.strUsbLocation = "\\device\\usbpdo-5";  // letter case differs from the bus's
        site.dwLinkFlags = 1;
    }

    void TearDown() override
    {
        link.Disconnect();
        DevMngTest::TearDown();
    }

    int device = 0;
    SITEINFO site;
    CDevUsb link;
};

TEST_F(UsbLink, CommandsTravelFramedByCommandAndStatusBlocks)
{
    ASSERT_EQ(link.Connect(&site), 1);
    EXPECT_TRUE(link.HoldsDeviceLock());
    EXPECT_EQ(link.GetSite(), &site);
    EXPECT_EQ(usb.OpenPipes(device), 2);

    const uint8_t zero[4] = {};
    CMDRESULT res{};
    ASSERT_EQ(DoCmd(CMD_SITE_INFO, &link, zero, 4, &res), 0);
    CSerial info(res.pData, res.dwDataLen);
    FreeCmdResult(&res);
    ASSERT_EQ(ParseSiteInfo(info, &link, 1), 0);
    EXPECT_EQ(site.strSN, sim.Site(0).SerialNumber().c_str());
    EXPECT_EQ(site.strSDStatus, "OK");
    EXPECT_EQ(site.dwSDSize, 7580u);

    auto blocks = usb.CommandBlocks(device);
    ASSERT_GE(blocks.size(), 3u);
    // The command went out as one write; its block, byte for byte.
    const uint32_t sent = blocks[0].length;
    const uint8_t expect[32] = {0x55, 0, 0, 0, uint8_t(sent), uint8_t(sent >> 8), 0, 0, 0, 0, 0, 0, 0x10, 8, 0, 0,
                                uint8_t(sent), uint8_t(sent >> 8), 0, 0, uint8_t(sent), uint8_t(sent >> 8), 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(blocks[0].raw, expect, 32), 0);
    EXPECT_EQ(blocks[0].direction, kUsbDirWrite);
    // The answer is read in two steps: the first package asked for 87
    // bytes, then exactly the rest of the message.
    EXPECT_EQ(blocks[1].direction, kUsbDirRead);
    EXPECT_EQ(blocks[1].length, 87u);
    EXPECT_EQ(blocks[2].direction, kUsbDirRead);
    EXPECT_GT(blocks[2].length, 23u);
    EXPECT_EQ(sim.Site(0).Commands().at(0).param, Words({0}));
}

TEST_F(UsbLink, ALargeMessageGoesOutAsPackagesAndComesBack)
{
    ASSERT_EQ(link.Connect(&site), 1);
    // The simulator echoes 200 KB: more than the fixture's brief wait for
    // silent devices under a sanitizer's slow-down.
    usb.SetMaxWait(10000);
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    sim.Site(0).SetHandler(90, [](progsim::Exchange& ex) { ex.Answer(0, {}, ex.Command().param); });
    CMDRESULT res{};
    ASSERT_EQ(DoCmd(90, &link, big.data(), uint32_t(big.size()), &res), 0);
    EXPECT_EQ(std::vector<uint8_t>(res.pData, res.pData + res.dwDataLen), big);
    FreeCmdResult(&res);
    EXPECT_EQ(sim.Site(0).Commands().at(0).param, big);
}

TEST_F(UsbLink, ASecondLinkToTheSameProgrammerIsRefused)
{
    ASSERT_EQ(link.Connect(&site), 1);
    CDevUsb second;
    SITEINFO other;
    other.strUsbLocation = "\\Device\\USBPDO-5";
    logs.Clear();
    EXPECT_EQ(second.Connect(&other), 0);
    EXPECT_TRUE(logs.Has("Site at USB:\\Device\\USBPDO-5 had been connected, Ignore it"));
    EXPECT_FALSE(logs.Has("Connect USB:"));
    // Once the first lets go, the programmer is free.
    link.Disconnect();
    EXPECT_EQ(second.Connect(&other), 1);
    second.Disconnect();
}

TEST_F(UsbLink, ASecondProcessIsRefused)
{
    ASSERT_EQ(link.Connect(&site), 1);
    // Beside this test program, whatever program folder an earlier test set.
    const std::string probe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/usb_lock_probe";
    std::string command = probe + " '" + lockDir.str() + "' '\\Device\\USBPDO-5'";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, out)) text += line;
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("had been connected, Ignore it"), std::string::npos) << text;

    // And takes it once this process has let go.
    link.Disconnect();
    out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    while (std::fgets(line, sizeof line, out)) {
    }
    status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UsbLink, DeviceLookupFailures)
{
    struct Case {
        const char* location;
        const char* line;
    } cases[] = {
        {"\\Device\\USBPDO-9", "Connect USB:\\Device\\USBPDO-9 Failed"},
        {"USBPDO-5", "GetMutexName Error"},
    };
    // A location without a backslash is also on the bus.
    usb.AddProgrammer(&sim.Site(0), "USBPDO-5");
    for (const auto& c : cases) {
        SITEINFO s;
        s.strUsbLocation = c.location;
        logs.Clear();
        EXPECT_EQ(link.Connect(&s), 0) << c.location;
        EXPECT_TRUE(logs.Has(c.line)) << c.location;
        EXPECT_EQ(link.IsConnected(), 0);
        EXPECT_EQ(link.GetSite(), nullptr);
    }
    EXPECT_EQ(CDevUsb::GetPortName("\\Device\\USBPDO-5"), "USBPDO-5");
    EXPECT_EQ(CDevUsb::GetPortName("USBPDO-5"), "");
}

TEST_F(UsbLink, AFailedConnectLeavesTheProgrammerFree)
{
    usb.FailListing(USB_ERROR_GEN_FAILURE);
    EXPECT_EQ(link.Connect(&site), 0);
    EXPECT_TRUE(logs.Has("GetClassDevs(All Present Devices) FAILURE: (0x0000001F)"));
    EXPECT_FALSE(link.HoldsDeviceLock());
    usb.FailListing(0);
    // Retrying on the same link is not refused by its own earlier attempt.
    EXPECT_EQ(link.Connect(&site), 1);
}

TEST_F(UsbLink, AShortStatusBlockFailsTheTransfer)
{
    ASSERT_EQ(link.Connect(&site), 1);
    usb.SetStatusLength(device, 31);
    logs.Clear();
    uint8_t package[23] = {'Z', 'T'};
    uint32_t count = 0;
    EXPECT_EQ(link.RawWrite(package, sizeof package, &count), 0);
    EXPECT_TRUE(logs.Has("Receive CSW Error"));
}

TEST_F(UsbLink, ASilentProgrammerFailsTheReadAndAnUnpluggedOneTheWrite)
{
    ASSERT_EQ(link.Connect(&site), 1);
    sim.Site(0).SetSilent(true);
    const uint64_t start = GetTickCount64();
    EXPECT_LT(DoCmd(16, &link, nullptr, 0, nullptr), 0);
    EXPECT_LT(GetTickCount64() - start, 5000u);  // the bus caps the 10 s read time-out
    EXPECT_TRUE(logs.Has("USBBulk Read Error IO Pending"));
    EXPECT_TRUE(logs.Has("USB RW IO Data Failed, Port=\\device\\usbpdo-5"));
    EXPECT_TRUE(logs.Has("USB Read Timeout: Cmd=16 received nothing in 0."));  // the bus's 300 ms
    // The answer may still come: the link is closed rather than read out of step.
    EXPECT_EQ(link.IsConnected(), 0);

    ASSERT_EQ(link.Connect(&site), 1);
    usb.Unplug(device);
    logs.Clear();
    uint8_t package[23] = {'Z', 'T'};
    uint32_t count = 0;
    EXPECT_EQ(link.RawWrite(package, sizeof package, &count), 0);
    EXPECT_TRUE(logs.Has("USBBulk Write Error"));
    EXPECT_TRUE(logs.Has("Send CBW Error"));
}

// Over USB too the deadline is the whole message's: packages that come one
// by one, each well within a transfer's time-out, fail the answer at the
// exchange's time-out, and the link is detached.
TEST_F(UsbLink, AnAnswerTrickledPackageByPackageFailsAtTheTimeOut)
{
    ASSERT_EQ(link.Connect(&site), 1);
    constexpr uint32_t kTimeoutMs = 2000;
    link.SetExchangeTimeout(kTimeoutMs);
    usb.SetTrickle(device, 200);  // one byte a package: the answer's 22 packages would take 4.4 s
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), rcode::link::kReceiveFailed);
    const uint64_t took = GetTickCount64() - start;
    EXPECT_GE(took, kTimeoutMs * 9 / 10);  // not before the deadline
    EXPECT_LT(took, kTimeoutMs * 5 / 2);
    EXPECT_TRUE(logs.Has("USB Read Timeout: Cmd=16 the message was not whole in 2."));
    EXPECT_TRUE(link.IsDetached());
}

TEST_F(UsbLink, NothingMovesWhileNotConnected)
{
    uint8_t buffer[64];
    uint32_t count = 0;
    EXPECT_EQ(link.RawRead(buffer, sizeof buffer, &count), 0);
    EXPECT_TRUE(logs.Has("Send CBW Error"));
    EXPECT_TRUE(usb.CommandBlocks(device).empty());
}

TEST(UsbLibHost, ListsTheMachinesDevicesWithoutAProgrammer)
{
    // Whatever this machine has on its buses (maybe nothing), listing works
    // and every entry reads as the scan expects.
    CUsbLibHost host;
    int n = host.RefreshDevices();
    ASSERT_GE(n, 0);
    for (int i = 0; i < n; ++i) {
        std::string ids, location;
        ASSERT_TRUE(ReadUsbProperty(&host, i, int(UsbProperty::HardwareId), ids, nullptr));
        EXPECT_EQ(ids.compare(0, 8, "USB\\VID_"), 0);
        ASSERT_TRUE(ReadUsbProperty(&host, i, int(UsbProperty::Location), location, nullptr));
        EXPECT_EQ(location.compare(0, 15, "\\Device\\USBPDO-"), 0);
    }
    EXPECT_EQ(host.OpenPipe("\\\\?\\usb#vid_1a0a&pid_badd#99-9\\PIPE00"), nullptr);
    EXPECT_EQ(host.OpenPipe("no pipe name"), nullptr);
}
