// The scanner side a window embeds: it opens the scanner service, lists the
// attached scanners into a map by scanner ID and registers for the events
// that bring the barcodes.
#pragma once

#include "CScannerCommands.h"

#include <memory>
#include <unordered_map>

struct _SCANNER {
    CString typeName;
    int32_t scannerID = 0;
    CString modelNumber;
    CString serialNumber;
    CString guid;
    CString reserved1;   // VID and PID are read but not kept
    CString reserved2;
    CString dom;
    CString firmware;
    int32_t typeCode = -1;
};

class CScannerApp {
public:
    // The event types the owner registers for: 1, 2, 4, 8, 16 and 32.
    static const char* const kEventArgs;

    // factory: the service (the serial-line service of this system unless given).
    explicit CScannerApp(ScannerServiceFactory factory = ScannerServiceFactory());
    ~CScannerApp();

    // A new command object bound to the owner; true when it was made (also
    // when the service could not be had).
    bool Init(CAppDlgBase* owner);
    // Number of scanners found (> 0), 0 when the service gave no list, -1
    // without command or service object.
    int Discover();
    void ParseScannerList(const CString& xml);
    // Accepted by the filter, with the type's name and code.
    static bool CheckScannerType(const CString& type, int filter, CString& name, int32_t& code);

    const std::unordered_map<int, _SCANNER>& Scanners() const { return m_scanners; }
    int m_typeFilter = 1;   // 1: all types

private:
    std::unique_ptr<CScannerCommands> m_commands;
    std::unordered_map<int, _SCANNER> m_scanners;
    bool m_opened = false;
    ScannerServiceFactory m_factory;
};
