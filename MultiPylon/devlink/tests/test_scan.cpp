// The USB and network scans of the device manager against simulated
// programmers, and the set packet.
#include "support/DevMngTestUtil.h"
#include "devlink/DeviceRecord.h"
#include "devlink/SiteInfoReader.h"
#include "common/ReturnCodes.h"

#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <thread>

namespace {
// Stores v at byte offset at, lowest byte first, so 587 (0x24B) becomes 4B 02 00 00. The vector
// isn't grown, so at + 4 must not exceed its size.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
} // namespace

// The tests below index sites 0 to 3 directly, so the count of four can't be lowered without
// changing them.
class NetScan : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 4; }
};

TEST_F(NetScan, OneScanFindsEverySiteWithItsRecord)
{
    // Site 2 is made to differ from the others before the scan, so a record filled from another
    // programmer's answer, or from defaults, would not match it.
    progsim::SimNetIdentity id = sim.Site(2).NetIdentity();
    id.dhcp = 1;
    id.settings[7] = 4;  // backlight 60 s
    sim.Site(2).SetNetIdentity(id);
    sim.Site(2).SetModel("ZT4100");

    ASSERT_EQ(mng->ScanNet(), 0);
    EXPECT_TRUE(logs.Has("Use Broadcast Address 127.255.255.255 For Net Scanning"));
    ASSERT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 4u);
    // Scan positions start at 1, so five entries let a position index the vector directly and slot
    // 0 stays unused. Answers may arrive in any order; the test only asks that the positions 1 to
    // 4 are each given out once.
    std::vector<bool> positions(5, false);
    for (size_t i = 0; i < 4; ++i) {
        progsim::SimSite& s = sim.Site(i);
        SiteRef r = Find(DEVLIST_SCANNED, s.SerialNumber());
        ASSERT_TRUE(r) << s.SerialNumber();
        EXPECT_EQ(r->strAlias, s.Alias().c_str());
        EXPECT_EQ(r->strType, s.Model().c_str());
        EXPECT_EQ(r->strIP, s.Address().c_str());
        EXPECT_EQ(r->strMAC, s.NetIdentity().mac.c_str());
        EXPECT_EQ(r->strFwVersion, "V0.80");
        EXPECT_EQ(r->strHwVersion, "HW2.1");
        EXPECT_EQ(r->dwStatus, 0u);
        EXPECT_EQ(r->dwLinkFlags, 2u);
        EXPECT_EQ(r->sktCount, 8);
        // The whole 20-byte settings block is compared raw, which covers the backlight byte
        // changed on site 2.
        EXPECT_EQ(std::memcmp(&r->settings, s.NetIdentity().settings, 20), 0);
        ASSERT_NE(r->Link(), nullptr);
        EXPECT_EQ(r->Link()->IsNetLink(), 1);
        EXPECT_EQ(r->wNetPort, s.Port());
        // Asserted rather than expected, because the position indexes the vector on the next line.
        ASSERT_TRUE(r->dwScanPos >= 1 && r->dwScanPos <= 4);
        EXPECT_FALSE(positions[r->dwScanPos]);
        positions[r->dwScanPos] = true;
    }
    EXPECT_EQ(Find(DEVLIST_SCANNED, sim.Site(2).SerialNumber())->dwDHCP, 1u);

    // The TCP link of a scanned record reaches its programmer.
    SiteRef r = Find(DEVLIST_SCANNED, sim.Site(1).SerialNumber());
    // Connect reports success as 1, while DoCmd below reports it as 0.
    ASSERT_EQ(r->Link()->Connect(r.get()), 1);
    CMDRESULT res{};
    const uint8_t zero[4] = {};
    ASSERT_EQ(DoCmd(CMD_SITE_INFO, r->Link().get(), zero, 4, &res), 0);
    FreeCmdResult(&res);
    r->Link()->Disconnect();
}

// Sites 0 to 2 each break a different property of the reply and site 3 only adds surplus bytes, so
// exactly one record must remain.
TEST_F(NetScan, RepliesOfTheWrongShapeAreIgnored)
{
    // 600 bytes is 4 short of the 604 a reply needs: 12 bytes in front, the 588-byte record and 4
    // bytes behind it.
    sim.Site(0).SetUdpReplyMangler([](std::vector<uint8_t>& b) { b.resize(600); });
    sim.Site(1).SetUdpReplyMangler([](std::vector<uint8_t>& b) { Put32(b, 0, 2); });
    // The length word at offset 8 is one less than the 588 bytes of a device record.
    sim.Site(2).SetUdpReplyMangler([](std::vector<uint8_t>& b) { Put32(b, 8, 587); });
    // Longer than 604 bytes is still a reply: only the first 604 are read.
    sim.Site(3).SetUdpReplyMangler([](std::vector<uint8_t>& b) { b.resize(700, 0xEE); });

    // Ignored replies don't make the scan fail; it still returns 0.
    ASSERT_EQ(mng->ScanNet(), 0);
    SiteList found = mng->SnapshotSites(DEVLIST_SCANNED);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->strSN, sim.Site(3).SerialNumber().c_str());
}

// A serial number already listed adds no record. Only a record the USB scan
// made becomes found both ways (flags 3); a network record stays a network
// record, and connects as one, whoever answered for it again.
TEST_F(NetScan, AKnownSerialNumberAddsNoRecordAndMarksUsbOnlyAsBoth)
{
    // A case's flags are what the scan must leave on the single record. Its status shows which way
    // Connect then went: 3 over the network, 2 over USB, even when the record carries both flags.
    struct Case {
        const char* what;
        bool usb;          // site 0 is also on the USB bus, scanned first
        bool otherSite;    // the second answer comes from another site with the same number
        uint32_t flags;
        uint32_t status;   // after connecting
    } cases[] = {
        {"the same answer twice", false, false, 2, 3},
        {"another address with the same number", false, true, 2, 3},
        {"found on USB, then answering twice", true, false, 3, 2},
    };
    for (const Case& c : cases) {
        int device = 0;
        if (c.usb) {
            device = PlugUsb(0, "\\Device\\USBPDO-9");
            // The USB scan alone leaves the serial number empty. QueryUsbSites has to fill it in
            // before the network scan, or the network answer would have no number to match.
            mng->ScanUsb();
            mng->QueryUsbSites();
        }
        // Every case yields two answers with one serial number: either site 0 answers twice, or
        // sites 0 and 1 answer once each under site 0's number.
        sim.Site(0).SetUdpRepeat(c.otherSite ? 1 : 2);
        if (c.otherSite) sim.Site(1).SetSerialNumber(sim.Site(0).SerialNumber());
        // Silences the sites with no part in the case: from site 2 on when site 1 poses as site 0,
        // otherwise from site 1 on.
        for (size_t i = c.otherSite ? 2 : 1; i < 4; ++i) sim.Site(i).SetUdpAnswers(false);
        ASSERT_EQ(mng->ScanNet(), 0) << c.what;
        SiteList found = mng->SnapshotSites(DEVLIST_SCANNED);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0]->dwLinkFlags, c.flags) << c.what;
        // The second answer must not use up or change a scan position.
        EXPECT_EQ(found[0]->dwScanPos, 1u) << c.what;
        EXPECT_EQ(mng->Connect(nullptr, found[0]->strSN), 0) << c.what;
        EXPECT_EQ(found[0]->dwStatus, c.status) << c.what;

        // Puts the shared fixture back for the next case: records released, the device unplugged,
        // site 1's own number restored and all sites answering again. A leftover record would
        // break the next case's count of one.
        mng->ReleaseAll();
        if (c.usb) usb.Unplug(device);
        sim.Site(1).SetSerialNumber("PSIM0002");
        for (size_t i = 0; i < 4; ++i) sim.Site(i).SetUdpAnswers(true);
    }
}

// However many forged answers come, the scanned list holds no more records
// than a line can have programmers, and says so once.
TEST_F(NetScan, AFloodOfForgedAnswersFillsTheListOnlyToItsBound)
{
    // 20000 forged answers are far more than the 256 records the list takes, so the bound is
    // certain to be reached.
    sim.FloodDiscovery(20000);
    ASSERT_EQ(mng->ScanNet(), 0);
    SiteList found = mng->SnapshotSites(DEVLIST_SCANNED);
    EXPECT_EQ(found.size(), kMaxScannedSites);
    // One line for the whole scan, not one for each surplus answer.
    EXPECT_EQ(logs.Count("Scanned list is full with 256 sites, further answers are ignored"), 1u);
    // The programmers that answered first are all there.
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Find(DEVLIST_SCANNED, sim.Site(i).SerialNumber())) << i;
}

// Silence is a normal outcome: the scan returns 0 and leaves the list empty.
TEST_F(NetScan, NothingAnswersAndTheScanEndsAfterItsTimeOut)
{
    for (size_t i = 0; i < 4; ++i) sim.Site(i).SetUdpAnswers(false);
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(mng->ScanNet(), 0);
    // Ends on the scan's receive time-out, long before its overall limit.
    EXPECT_LT(GetTickCount64() - start, 30000u);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
}

// An empty setting gives the default without further ado. Any well-formed IPv4 address is taken as
// it stands, even one that is no broadcast address, such as 127.0.0.3.
TEST_F(NetScan, BroadcastAddressComesFromTheSettings)
{
    mng->m_cfg.NetBroadcastAddr = "";
    EXPECT_EQ(mng->GetScanBroadcastAddress(), "255.255.255.255");
    mng->m_cfg.NetBroadcastAddr = "127.0.0.3";
    EXPECT_EQ(mng->GetScanBroadcastAddress(), "127.0.0.3");
    // Covers plain text, a part above 255, a trailing blank and an address with only three parts.
    // Each falls back to the default as a whole; nothing is trimmed or repaired.
    for (const char* bad : {"not-an-address", "300.1.1.1", "127.255.255.255 ", "10.0.0"}) {
        mng->m_cfg.NetBroadcastAddr = bad;
        EXPECT_EQ(mng->GetScanBroadcastAddress(), "255.255.255.255") << bad;
    }
}

// A mistyped address is logged and the scan goes on with the default, asking
// nobody. The default goes to every network, so the scan runs on a thread of
// its own in a network namespace of its own, where the query is caught.
TEST_F(NetScan, InvalidBroadcastAddressIsLoggedAndTheDefaultScanned)
{
    mng->m_cfg.NetBroadcastAddr = "192.168.1.300";
    // Starts at a value other than success, so a scan that never ran can't pass the check for 0.
    int result = 1;
    // GTEST_SKIP inside the lambda would only return from the lambda, so the reason is carried out
    // and the test skips after the join.
    std::string skip;
    std::vector<uint8_t> query;
    std::thread([&] {
        // unshare moves only the calling thread into the new namespace, so the rest of the test
        // process keeps its network. It needs privileges that a build machine may not grant, hence
        // the skip.
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = "no network namespace here";
            return;
        }
        // Loopback up, and the all-ones broadcast routed to it.
        int ctl = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        rtentry rt{};
        auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
        auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
        dst->sin_family = mask->sin_family = AF_INET;
        dst->sin_addr.s_addr = mask->sin_addr.s_addr = INADDR_BROADCAST;
        rt.rt_flags = RTF_UP | RTF_HOST;
        char lo[] = "lo";
        // rt_dev is a non-const char pointer, so it gets a local array instead of a literal.
        rt.rt_dev = lo;
        // The order matters: a new namespace starts with loopback down, and the kernel refuses a
        // route over an interface that is down. The || chain stops at the first step that fails.
        if (ctl < 0 || ::ioctl(ctl, SIOCSIFFLAGS, &ifr) != 0 || ::ioctl(ctl, SIOCADDRT, &rt) != 0) {
            skip = "cannot set up loopback in the namespace";
            if (ctl >= 0) ::close(ctl);
            return;
        }
        ::close(ctl);
        // Bound to port 0, so the kernel picks a free port. getsockname reads it back, and the
        // scan is then told to send its query there.
        int catcher = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof at;
        ::bind(catcher, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::getsockname(catcher, reinterpret_cast<sockaddr*>(&at), &len);
        mng->SetNetScanPorts(0, ntohs(at.sin_port));
        result = mng->ScanNet();
        uint8_t buf[64];
        // The query was sent during ScanNet and is already queued. MSG_DONTWAIT keeps a missing
        // query from blocking the test for good; the size check at the end fails instead.
        const ssize_t n = ::recv(catcher, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) query.assign(buf, buf + n);
        ::close(catcher);
    }).join();
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(result, 0);
    // The mistyped address is only logged; no message box may hold up the scan.
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(logs.Has("Invalid Broadcast Address 192.168.1.300, Use 255.255.255.255 Instead"));
    EXPECT_TRUE(logs.Has("Use Broadcast Address 255.255.255.255 For Net Scanning"));
    EXPECT_EQ(query.size(), 16u);
}

// ---------------------------------------------------------------- set packet

class SetNet : public DevMngTest {
protected:
    // Site 1 is the one being set, and site 0 is there to show that a set packet for another
    // programmer leaves it alone.
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 2; }

    // The device record of site 1 as a scan sees it, to be changed and sent.
    void Scanned(SITEINFO& s) { ParseDeviceRecord(sim.Site(1).DeviceRecord().data(), 588, &s); }
};

// With network flag 0 the programmer keeps its addresses, so a wanted address that doesn't come
// back must not count as a failure.
TEST_F(SetNet, SettingsOnlyAreConfirmedWhateverTheAddresses)
{
    SITEINFO want;
    Scanned(want);
    want.strAlias = "Line7";
    want.settings.backlight = 3;
    want.settings.buzzer = 0;
    want.settings.showTime = 1;
    want.strIP = "10.1.2.3";  // not applied with network flag 0
    SITEINFO site;
    ASSERT_EQ(mng->SetNetParam(0, BuildDeviceRecord(want).data(), &site), 0);
    auto packets = sim.Site(1).SetPackets();
    ASSERT_EQ(packets.size(), 1u);
    // 606 is 12 bytes in front, 2 more at offsets 12 and 13, the 588-byte record at 14 to 601 and
    // 4 bytes at the end.
    ASSERT_EQ(packets[0].size(), 606u);
    EXPECT_EQ(packets[0][4], 3);
    // The length word covers the 2 extra bytes and the record: 2 + 588 = 590, sent as 4E 02.
    EXPECT_EQ(packets[0][8] | packets[0][9] << 8, 590);
    EXPECT_EQ(packets[0][12], 1);
    EXPECT_EQ(packets[0][13], 0);
    EXPECT_EQ(std::vector<uint8_t>(packets[0].begin() + 14, packets[0].begin() + 602), BuildDeviceRecord(want));
    SITEINFO now;
    ParseDeviceRecord(sim.Site(1).DeviceRecord().data(), 588, &now);
    EXPECT_EQ(now.strAlias, "Line7");
    EXPECT_TRUE(sim.Site(0).SetPackets().empty());
    // The output record receives addresses only when the network settings were to be changed.
    EXPECT_TRUE(site.strIP.IsEmpty());
}

TEST_F(SetNet, NetworkFlagWithDhcpTakesTheProgrammersAddresses)
{
    SITEINFO want;
    Scanned(want);
    want.dwDHCP = 1;
    want.strIP = "10.9.9.9";
    SITEINFO site;
    ASSERT_EQ(mng->SetNetParam(1, BuildDeviceRecord(want).data(), &site), 0);
    EXPECT_EQ(site.strIP, sim.Site(1).Address().c_str());
    EXPECT_EQ(site.strNetMask, "255.0.0.0");
    EXPECT_EQ(site.strGateway, "127.0.0.1");
    EXPECT_EQ(site.strDNS, "127.0.0.1");
}

TEST_F(SetNet, StaticAddressesMustComeBackAsSent)
{
    SITEINFO want;
    Scanned(want);
    want.strIP = "10.9.9.9";
    want.strNetMask = "255.255.0.0";
    SITEINFO site;
    EXPECT_EQ(mng->SetNetParam(1, BuildDeviceRecord(want).data(), &site), 0);

    // A programmer that keeps another alias is not confirmed.
    sim.Site(1).SetUdpReplyMangler([](std::vector<uint8_t>& b) { std::memcpy(b.data() + 12 + 16, "Other", 6); });
    // The mangler writes "Other" over the alias, which starts 16 bytes into the record, and the
    // record starts at offset 12 of the reply. The addresses still match, so the alias alone must
    // cause the failure.
    want.strAlias = "Line8";
    EXPECT_EQ(mng->SetNetParam(1, BuildDeviceRecord(want).data(), &site), rcode::devmng::kFailed);
}

TEST_F(SetNet, NoAnswerIsAFailure)
{
    // Site 1 is muted and the serial number belongs to no site, so site 0, which can still answer,
    // has no reason to.
    sim.Site(1).SetUdpAnswers(false);
    SITEINFO want;
    Scanned(want);
    want.strSN = "NOSUCH";
    SITEINFO site;
    EXPECT_EQ(mng->SetNetParam(0, BuildDeviceRecord(want).data(), &site), rcode::devmng::kFailed);
}

// ---------------------------------------------------------------- USB scan

class UsbScan : public DevMngTest {};

TEST_F(UsbScan, ProgrammersOnTheBusBecomeRecordsAndAnswerOverUsb)
{
    // Hardware ids are lists of strings ended by an extra null. The nulls are appended one by one,
    // because a std::string built from a literal would stop at the first.
    usb.AddDevice(std::string("USB\\VID_046D&PID_C52B") + '\0' + '\0', "USB", "\\Device\\USBPDO-1");
    PlugUsb(0, "\\Device\\USBPDO-2");
    // A programmer id under another enumerator is not a USB programmer.
    usb.AddDevice(std::string("USB\\VID_1A0A&PID_BADD") + '\0' + '\0', "HID", "\\Device\\USBPDO-3");
    PlugUsb(1, "\\Device\\USBPDO-4");

    // ScanUsb returns 1 for success, unlike ScanNet and QueryUsbSites, which return 0.
    EXPECT_EQ(mng->ScanUsb(), 1);
    SiteList scanned = mng->SnapshotSites(DEVLIST_SCANNED);
    ASSERT_EQ(scanned.size(), 2u);
    EXPECT_EQ(scanned[0]->strUsbLocation, "\\Device\\USBPDO-2");
    EXPECT_EQ(scanned[0]->strUsbHwId, "USB\\VID_1A0A&PID_BADD&REV_0100");
    EXPECT_EQ(scanned[0]->dwLinkFlags, 1u);
    // Positions count the programmers kept, not the places on the bus: the second and fourth
    // devices become 1 and 2.
    EXPECT_EQ(scanned[0]->dwScanPos, 1u);
    EXPECT_EQ(scanned[1]->dwScanPos, 2u);
    EXPECT_TRUE(scanned[0]->strSN.IsEmpty());

    // Fills in the serial numbers by asking each programmer in turn; until then the USB location
    // tells the records apart.
    EXPECT_EQ(mng->QueryUsbSites(), 0);
    scanned = mng->SnapshotSites(DEVLIST_SCANNED);
    ASSERT_EQ(scanned.size(), 2u);
    EXPECT_EQ(scanned[0]->strSN, sim.Site(0).SerialNumber().c_str());
    EXPECT_EQ(scanned[1]->strSN, sim.Site(1).SerialNumber().c_str());
    EXPECT_EQ(scanned[0]->dwStatus, 0u);
    // Asked for its information, then let go again: 15, then 25.
    auto cmds = sim.Site(0).Commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].cmd, 15u);
    EXPECT_EQ(cmds[0].param, Words({0}));
    EXPECT_EQ(cmds[1].cmd, 25u);
    EXPECT_TRUE(cmds[1].param.empty());
    // The link object stays with the record for later use, though it is closed again after the
    // query.
    ASSERT_NE(scanned[0]->Link(), nullptr);
    EXPECT_EQ(scanned[0]->Link()->IsConnected(), 0);
    EXPECT_EQ(scanned[0]->Link()->IsNetLink(), 0);

    // A second scan without emptying the list lists every programmer again.
    EXPECT_EQ(mng->ScanUsb(), 1);
    // ScanUsb appends without matching what is listed, so two records become four. A caller that
    // wants each programmer once must empty the list first.
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 4u);
}

TEST_F(UsbScan, ASilentProgrammerIsDropped)
{
    PlugUsb(0, "\\Device\\USBPDO-2");
    usb.AddProgrammer(nullptr, "\\Device\\USBPDO-7");  // present, never answers
    mng->ScanUsb();
    ASSERT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 2u);
    // One silent programmer makes the whole query report failure, yet the record of the one that
    // answered is kept.
    EXPECT_NE(mng->QueryUsbSites(), 0);
    SiteList scanned = mng->SnapshotSites(DEVLIST_SCANNED);
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0]->strUsbLocation, "\\Device\\USBPDO-2");
}

TEST_F(UsbScan, ASiteOnUsbAndOnTheNetworkCarriesBothFlags)
{
    PlugUsb(1, "\\Device\\USBPDO-5");
    mng->ScanUsb();
    mng->QueryUsbSites();
    ASSERT_EQ(mng->ScanNet(), 0);
    SiteList scanned = mng->SnapshotSites(DEVLIST_SCANNED);
    // Site 1's network answer joined its USB record instead of adding another. This relies on the
    // USB query having run before the network scan.
    ASSERT_EQ(scanned.size(), 3u);
    SiteRef both = Find(DEVLIST_SCANNED, sim.Site(1).SerialNumber());
    ASSERT_TRUE(both);
    EXPECT_EQ(both->dwLinkFlags, 3u);
    EXPECT_EQ(both->strUsbLocation, "\\Device\\USBPDO-5");
    ASSERT_NE(both->Link(), nullptr);
    EXPECT_EQ(both->Link()->IsNetLink(), 0);  // it keeps its USB link
    EXPECT_EQ(GetSiteScanTypeText(both.get()), "USB|NET");
    EXPECT_EQ(Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber())->dwLinkFlags, 2u);
}

TEST_F(UsbScan, AListingThatFailsIsReported)
{
    usb.FailListing(USB_ERROR_ACCESS_DENIED);
    // 0 means that the listing itself failed.
    EXPECT_EQ(mng->ScanUsb(), 0);
    EXPECT_TRUE(logs.Has("GetClassDevs(All Present Devices) FAILURE: (0x00000005) Access is denied."));
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
}

TEST_F(UsbScan, APropertyLongerThanTheBufferIsNotTakenAsRead)
{
    PlugUsb(0, "\\Device\\USBPDO-2");
    // The device list has to be read before a device can be addressed by index.
    ASSERT_EQ(usb.RefreshDevices(), 1);
    char small[8];
    // The size goes in as the buffer's capacity and, on success, comes out as the length with the
    // closing null: 16 characters + 1 = 17. With 8 bytes the call must fail and not hand back a
    // cut-off location.
    uint32_t size = sizeof small;
    EXPECT_EQ(mng->GetDeviceLocation(&usb, 0, small, &size), 0);
    EXPECT_TRUE(logs.Has("GetDeviceLocation Buffer size is too short *psize=8,buffersize=17"));
    char big[512];
    // Set again for the new buffer, since the variable still belongs to the call before.
    size = sizeof big;
    ASSERT_EQ(mng->GetDeviceLocation(&usb, 0, big, &size), 1);
    EXPECT_EQ(size, 17u);
    EXPECT_STREQ(big, "\\Device\\USBPDO-2");
}
