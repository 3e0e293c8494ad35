// The scanner link: the scanner list, the service calls and events over a
// scripted service, the XML reader, and the serial-line service over a
// pseudo-terminal.
#include "automation/CScannerApp.h"
#include "automation/CSerialScannerService.h"
#include "automation/ScanXmlReader.h"
#include "stubs/ScriptedScannerService.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Stands in for the dialog that owns the scanner link and turns each callback into a string, so
// that a test can compare kind, arguments and arrival order at once. Only `scans` is guarded by
// `mx`, because the serial test waits for labels that arrive while it runs; `other` is filled
// without a lock and is read only where the test raises the events itself.
struct RecordingOwner : CAppDlgBase {
    void OnScanData(int16_t type, const CString& xml) override
    {
        std::lock_guard<std::mutex> l(mx);
        scans.push_back(std::to_string(type) + ":" + xml.str());
        cv.notify_all();
    }
    void OnImage(const uint8_t*, int32_t size) override { other.push_back("image " + std::to_string(size)); }
    void OnBinaryData(const uint8_t*, int32_t size, int16_t format, const CString& d) override
    {
        other.push_back("binary " + std::to_string(size) + " " + std::to_string(format) + " " + d.str());
    }
    void OnVideo(const uint8_t*, int32_t size) override { other.push_back("video " + std::to_string(size)); }
    void OnScanCmdResponse(int16_t s, const CString& x) override { other.push_back("cmd " + std::to_string(s) + x.str()); }
    void OnPNP(int16_t t, const CString& x) override { other.push_back("pnp " + std::to_string(t) + x.str()); }
    void OnScanRMD(int16_t t, const CString& x) override { other.push_back("rmd " + std::to_string(t) + x.str()); }
    void OnScannerNotification(int16_t t, const CString& x) override
    {
        other.push_back("note " + std::to_string(t) + x.str());
    }
    void OnIO(int16_t t, uint8_t d) override { other.push_back("io " + std::to_string(t) + " " + std::to_string(d)); }
    // Returns false if fewer than n scans have come within the bound. The predicate is checked
    // before sleeping, so a scan delivered before the call still counts. It proves a lower limit
    // only; a caller that wants an exact number must check the size afterwards.
    bool WaitScans(size_t n)
    {
        std::unique_lock<std::mutex> l(mx);
        return cv.wait_for(l, support::kFaultBound, [&] { return scans.size() >= n; });
    }
    std::mutex mx;
    std::condition_variable cv;
    std::vector<std::string> scans, other;
};

// Builds one scanner record. The serial number follows the id (id 3 gives S3), so two records with
// the same id can be told apart only by type or model.
std::string Scanner(const std::string& type, int id, const std::string& model = "M")
{
    return "<scanner type=\"" + type + "\">\n  <scannerID>" + std::to_string(id) +
           "</scannerID>\n  <serialnumber>S" + std::to_string(id) + "</serialnumber>\n  <GUID>G</GUID>\n  "
           "<VID>1</VID><PID>2</PID>\n  <modelnumber>" + model + "</modelnumber>\n  <DoM>10Mar26</DoM>\n  "
           "<firmware>F1</firmware>\n</scanner>\n";
}

} // namespace

TEST(ScannerList, RecordsTypesAndFilters)
{
    struct Case {
        std::string xml;
        int filter;
        std::vector<std::pair<int, std::string>> expect;   // id -> type name
    };
    // The same SNAPI record passes filters 1 and 2 but not 6, while USBIBMHID passes 6. A type
    // without a display name of its own keeps its raw text, an empty type is dropped, and two
    // records with id 3 leave one entry.
    const Case cases[] = {
        {"<scanners>" + Scanner("SNAPI", 1) + Scanner("USBHIDKB", 2) + "</scanners>", 1,
         {{1, "SNAPI"}, {2, "HID KEYBOARD"}}},
        {"<scanners>" + Scanner("SNAPI", 1) + "</scanners>", 6, {}},
        {"<scanners>" + Scanner("SNAPI", 1) + "</scanners>", 2, {{1, "SNAPI"}}},
        {"<scanners>" + Scanner("USBIBMHID", 1) + "</scanners>", 6, {{1, "IBM HANDHELD"}}},
        {"<scanners>" + Scanner("ODD-TYPE", 4) + "</scanners>", 9, {{4, "ODD-TYPE"}}},
        {"<scanners>" + Scanner("", 4) + "</scanners>", 1, {}},
        {"<scanners>" + Scanner("SSI", 3, "first") + Scanner("SSI", 3, "later") + "</scanners>", 1, {{3, "SSI"}}},
        {"", 1, {}},
    };
    for (const auto& c : cases) {
        CScannerApp app(stubs::ScriptedScannerFactory(nullptr));
        app.m_typeFilter = c.filter;
        app.ParseScannerList(c.xml);
        // With the sizes equal and each expected id found below, no unexpected scanner can be left
        // in the list.
        ASSERT_EQ(app.Scanners().size(), c.expect.size()) << c.xml;
        for (const auto& [id, name] : c.expect) {
            ASSERT_TRUE(app.Scanners().count(id)) << c.xml;
            EXPECT_EQ(app.Scanners().at(id).typeName, name);
        }
    }
    CScannerApp app(stubs::ScriptedScannerFactory(nullptr));
    // A repeated id takes the later record's values: the model changes from "first" to "later",
    // and the type code becomes -1 because ODD is not a known type.
    app.ParseScannerList("<scanners>" + Scanner("SSI", 3, "first") + Scanner("ODD", 3, "later") + "</scanners>");
    const _SCANNER& s = app.Scanners().at(3);
    EXPECT_EQ(s.modelNumber, "later");
    EXPECT_EQ(s.typeCode, -1);
    EXPECT_EQ(s.serialNumber, "S3");
    EXPECT_EQ(s.dom, "10Mar26");
    EXPECT_EQ(s.firmware, "F1");
    EXPECT_EQ(s.guid, "G");
}

TEST(ScannerXml, StaysInsideItsTextAndReadsHexLabels)
{
    ScanXmlReader reader(nullptr, 0);
    // The length is passed separately and bounds the read: three labels of four characters and two
    // spaces make 14.
    EXPECT_EQ(reader.HexListToText("0x31 0x32 0x33", 14), std::u16string(u"123"));
    // A trailing 0x without digits adds no character, whereas a single digit, as in 0x4 below, is
    // a complete value.
    EXPECT_EQ(reader.HexListToText("0x41 0x", 7), std::u16string(u"A"));
    EXPECT_EQ(reader.HexListToText("0x4", 3), std::u16string(u"\x04"));
    // Empty input gives null, not an empty string, so a caller must check before using the result.
    EXPECT_EQ(reader.HexListToText("", 0), nullptr);
    // A text cut inside a tag or attribute: nothing past its end is read.
    const std::string whole = "<scanner type=\"SNAPI\"><scannerID>12</scannerID></scanner>";
    // The bound is inclusive, so the run goes from an empty text to the complete one.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        std::vector<char> exact(whole.begin(), whole.begin() + long(cut));   // no terminator after it
        ScanXmlElement table[2];
        table[0].name = "scanner";
        table[0].attributes[0] = "type";
        table[1].name = "scannerID";
        ScanXmlReader r(exact.data(), exact.size());
        r.Prepare(table, 2);
        EXPECT_EQ(r.NextRecord(nullptr), nullptr);
        // The position stays null when the cut comes before the content; otherwise position plus
        // length may reach the cut but not pass it.
        if (table[1].content.pos) {
            EXPECT_LE(table[1].content.pos + table[1].content.len, exact.data() + cut);
        }
    }
}

TEST(ScannerApp, DiscoverOpensRegistersAndReopens)
{
    // Declared before the app, as is the owner, so both outlive it; the factory keeps only a
    // pointer to the script.
    stubs::ScannerScript script;
    script.listXml = "<scanners>" + Scanner("SNAPI", 1) + Scanner("SSI", 2) + "</scanners>";
    RecordingOwner owner;
    CScannerApp app(stubs::ScriptedScannerFactory(&script));
    EXPECT_EQ(app.Discover(), -1);   // no command object yet
    ASSERT_TRUE(app.Init(&owner));
    EXPECT_EQ(app.Discover(), 2);
    const std::string reg = std::string(" ") + CScannerApp::kEventArgs;
    // Init makes the Advise call; the other three come from Discover, which must open the service
    // and register for events before it asks for the list.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"Advise", "Open 1 1", "Command 1001" + reg, "List 255"}));
    script.calls.clear();
    EXPECT_EQ(app.Discover(), 2);
    // A second Discover first undoes the registration with the same arguments and closes, then
    // repeats the whole opening sequence.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"Command 1002" + reg, "Close", "Open 1 1",
                                                      "Command 1001" + reg, "List 255"}));
    // Events reach the owner.
    ASSERT_TRUE(script.sink);
    script.sink->ScanDataEvent(1, "<x/>");
    const uint8_t bytes[3] = {1, 2, 3};
    // The first argument, 2, does not reach the owner; size 3 and format 5 do, hence "binary 3 5
    // d".
    script.sink->OnBinaryDataEvent(2, 3, 5, bytes, "d");
    script.sink->OnIOEvent(4, 9);
    EXPECT_EQ(owner.scans, std::vector<std::string>{"1:<x/>"});
    EXPECT_EQ(owner.other, (std::vector<std::string>{"binary 3 5 d", "io 4 9"}));
    // No list: 0.
    script.listResult = 5;
    // A failed list call counts as no scanners, unlike the -1 given when there is no service to
    // ask.
    EXPECT_EQ(app.Discover(), 0);
    // A new Init drops the old connection.
    script.calls.clear();
    ASSERT_TRUE(app.Init(&owner));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"Unadvise 7", "Advise"}));
    // No service at all.
    CScannerApp none([] { return std::unique_ptr<IScannerService>(); });
    // Init succeeds even when the factory returns null; the lack of a service shows only in
    // Discover.
    ASSERT_TRUE(none.Init(&owner));
    EXPECT_EQ(none.Discover(), -1);
}

TEST(ScannerSerialService, EachLabelBecomesAScanEvent)
{
    // The test plays the scanner by writing to the master end, while the service opens the slave
    // end as its serial line. The slave cannot be opened until unlockpt has been called.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    support::TempDir dir("scan");
    // Scanner2 reaches its device through the COM4 entry, Scanner3 names a path directly. That
    // path does not exist, so Discover counts one scanner, and the digit in the key becomes its
    // id.
    const std::string table =
        dir.File("ComPorts.ini", std::string("[ComPorts]\nCOM4=") + ptsname(master) +
                                     "\n[Scanners]\nScanner2=COM4\nScanner3=/dev/nonexistent-scanner\n");
    RecordingOwner owner;
    CScannerApp app([table] { return std::make_unique<CSerialScannerService>(table); });
    ASSERT_TRUE(app.Init(&owner));
    ASSERT_EQ(app.Discover(), 1);
    EXPECT_EQ(app.Scanners().at(2).typeName, "SSI");
    // Four labels: one ended by CR LF, one by LF alone, one of 5000 characters, and a Z with no
    // line end.
    const std::string labels = "123\r\nAB\n" + std::string(5000, 'x') + "\nZ";
    ASSERT_EQ(write(master, labels.data(), labels.size()), ssize_t(labels.size()));
    ASSERT_TRUE(owner.WaitScans(2));
    // WaitScans returns as soon as two scans are in; the pause gives a wrongly sent third one time
    // to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> l(owner.mx);
        ASSERT_EQ(owner.scans.size(), 2u);   // the overlong label and the unfinished one are not sent
        // The list ends at 0x33, so the CR before the line feed is not part of the label.
        EXPECT_NE(owner.scans[0].find("<datalabel>0x31 0x32 0x33</datalabel>"), std::string::npos);
        EXPECT_NE(owner.scans[0].find("<scannerID>2</scannerID>"), std::string::npos);
    }
    // The owner reads the label back as text.
    const std::string xml = owner.scans[1];
    // 11 is the length of the opening tag, so `at` points to the first 0x.
    const size_t at = xml.find("<datalabel>") + 11;
    ScanXmlReader reader(nullptr, 0);
    EXPECT_EQ(reader.HexListToText(xml.data() + at, xml.find("</datalabel>") - at), std::u16string(u"AB"));
    close(master);
}
