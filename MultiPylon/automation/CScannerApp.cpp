/*
 * Finds the attached scanners and keeps them in a map by ID. Init makes the command object and
 * must come before Discover, which closes a session opened earlier, opens the service with the
 * current filter, registers for events and has ParseScannerList rebuild the map from the XML list.
 * CheckScannerType decides which records are kept.
 */
#include "CScannerApp.h"

#include "CSerialScannerService.h"
#include "ScanXmlReader.h"

#include <cstdlib>
#include <cstring>

const char* const CScannerApp::kEventArgs =
    "<inArgs><cmdArgs><arg-int>6</arg-int><arg-int>1,2,4,8,16,32</arg-int></cmdArgs></inArgs>";

CScannerApp::CScannerApp(ScannerServiceFactory factory) : m_factory(std::move(factory))
{
    m_scanners.reserve(17);
    if (!m_factory) m_factory = [] { return CSerialScannerService::Create(); };
}

CScannerApp::~CScannerApp()
{
    m_commands.reset();
    m_scanners.clear();
}

bool CScannerApp::Init(CAppDlgBase* owner)
{
    // The old command object goes first, which disconnects its event sink. m_opened is reset with
    // it, so the next Discover does not try to close a session on the new object.
    m_commands.reset();
    m_opened = false;
    m_commands = std::make_unique<CScannerCommands>(owner, m_factory);
    return bool(m_commands);
}

int CScannerApp::Discover()
{
    if (!m_commands) return -1;
    int32_t status = 0;
    if (m_opened) {
        m_commands->UnregisterEvents(kEventArgs, &status);
        m_commands->CloseService();
        m_opened = false;
    }
    // Only the first entry is used, as OpenService passes a count of 1.
    const int16_t types[8] = {int16_t(m_typeFilter), 0, 0, 0, 0, 0, 0, 0};
    m_commands->OpenService(types);
    if (!m_commands->HasService()) return -1;
    m_commands->RegisterEvents(kEventArgs, &status);
    CString xml;
    // Without a list the map stays as it was, so a result of 0 does not prove that Scanners() is
    // empty.
    if (m_commands->QueryScanners(xml, &status) != 0) return 0;
    ParseScannerList(xml);
    m_opened = true;
    return int(m_scanners.size());
}

bool CScannerApp::CheckScannerType(const CString& type, int filter, CString& name, int32_t& code)
{
    struct Kind {
        const char* prefix;
        const char* name;
        int32_t code;
        int filter;
    };
    static const Kind kKinds[] = {
        {"USBIBMHID", "IBM HANDHELD", 0, 6}, {"USBIBMTT", "IBM TABLETOP", 5, 9}, {"USBHIDKB", "HID KEYBOARD", 1, 8},
        {"SNAPI", "SNAPI", 2, 2},            {"SSI", "SSI", 6, 3},
    };
    if (type.IsEmpty()) return false;
    // Matches by prefix, and fills name and code even when the filter then refuses the type:
    // "USBHIDKB" passes with filter 1 or 8 and fails with 2.
    for (const auto& k : kKinds)
        if (std::strncmp(type.GetString(), k.prefix, std::strlen(k.prefix)) == 0) {
            name = k.name;
            code = k.code;
            return filter == 1 || filter == k.filter;
        }
    // An unknown type passes whatever the filter is, under its own text as name.
    name = type;
    code = -1;
    return true;
}

void CScannerApp::ParseScannerList(const CString& xml)
{
    m_scanners.clear();
    enum { kScanner, kId, kSerial, kGuid, kVid, kPid, kModel, kFirmware, kDom, kCount };
    ScanXmlElement table[kCount];
    const char* names[kCount] = {"scanner", "scannerID", "serialnumber", "GUID", "VID",
                                 "PID",     "modelnumber", "firmware",   "DoM"};
    for (int i = 0; i < kCount; ++i) table[i].name = names[i];
    table[kScanner].attributes[0] = "type";
    ScanXmlReader reader(xml.GetString(), size_t(xml.GetLength()));
    reader.Prepare(table, kCount);
    const char* pos = nullptr;
    for (;;) {
        const char* next = reader.NextRecord(pos);
        CString name;
        int32_t code = -1;
        // The record is stored before next is tested, so the last one, for which NextRecord gives
        // null, is kept too. A pass without a type is refused by the empty-type check.
        if (CheckScannerType(table[kScanner].values[0].str(), m_typeFilter, name, code)) {
            _SCANNER s;
            s.typeName = name;
            s.typeCode = code;
            s.scannerID = int32_t(std::strtol(table[kId].content.str().c_str(), nullptr, 10));
            s.modelNumber = table[kModel].content.str();
            s.serialNumber = table[kSerial].content.str();
            s.guid = table[kGuid].content.str();
            s.dom = table[kDom].content.str();
            s.firmware = table[kFirmware].content.str();
            // A repeated ID replaces the earlier entry, and an ID text without a number counts as
            // 0.
            m_scanners[s.scannerID] = s;
        }
        if (!next) break;
        // Otherwise a field absent from the next record would keep this one's text.
        reader.ResetValues();
        pos = next;
    }
}
