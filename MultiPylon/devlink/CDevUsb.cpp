/*
 * Finds a programmer on the USB bus by its location text, locks it, opens its pipes and moves ZT
 * packages through them. Connect runs search, property checks, lock, device check and pipes in
 * that order, and a failure at any step leaves through one cleanup. RawRead and RawWrite both end
 * in TransferData, which sends a command block, moves the data and waits for a status block.
 * Helpers report through the last USB error as well as their return value, so the order of calls
 * around it matters.
 */
#include "CDevUsb.h"
#include "common/platform/LeBytes.h"
#include "CUsbLibHost.h"
#include "SITEINFO.h"
#include "common/platform/TimeUtil.h"
#include "common/platform/UsbHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <strings.h>

namespace {
std::mutex g_folderLock;
std::string g_lockFolder;

} // namespace

// The code is fetched before anything is logged and put back at the end, because callers such as
// GetDeviceLocation test the last error again after reporting it.
void ReportUsbFailure(CLogMsg* logger, const char* operation)
{
    const uint32_t code = UsbGetLastError();
    const std::string text = UsbErrorText(code);
    if (logger) {
        if (!text.empty()) logger->PrintLog(LOG_ERROR, "%s FAILURE: (0x%08X) %s\n", operation, code, text.c_str());
        else logger->PrintLog(LOG_ERROR, "%s FAILURE: (0x%08X)", operation, code);
    }
    UsbSetLastError(code);
}

// The first pass offers no buffer and learns the size; the next offers a block of that size. If
// the value grew in between, the loop goes round again. A size that does not exceed the block
// already offered counts as a failure, so the loop cannot spin on the same request.
int ReadUsbProperty(IUsbHost* host, int index, int property, std::string& value, CLogMsg* logger)
{
    value.clear();
    if (!host) return 0;
    const UsbProperty prop = UsbProperty(property);
    std::string block;
    uint32_t size = 0;
    while (!host->GetProperty(index, prop, block.empty() ? nullptr : reinterpret_cast<uint8_t*>(block.data()),
                              uint32_t(block.size()), &size)) {
        const uint32_t err = UsbGetLastError();
        if (err == USB_ERROR_INVALID_DATA) return 0;
        if (err != USB_ERROR_INSUFFICIENT_BUFFER || size <= block.size()) {
            ReportUsbFailure(logger, "GetDeviceRegistryProperty");
            return 0;
        }
        block.assign(size, '\0');
    }
    block.resize(size);
    value = std::move(block);
    // GetDeviceLocation judges success by the last error alone, so an error left by the sizing
    // pass must not survive.
    UsbSetLastError(USB_ERROR_SUCCESS);
    return 1;
}

// The base destructor knows neither pipes nor lock, so both are let go here while the members
// still exist.
CDevUsb::~CDevUsb()
{
    CDevUsb::Disconnect();
    m_pipes.Close();
}

// The folder is shared by every link in the process and read when Connect creates its lock. A
// later change therefore does not move a lock already held.
void CDevUsb::SetLockFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> l(g_folderLock);
    g_lockFolder = folder;
}

std::string CDevUsb::GetLockFolder()
{
    std::lock_guard<std::mutex> l(g_folderLock);
    return g_lockFolder;
}

// With the location "hub\port3" the result is "port3". A text that ends in a backslash gives an
// empty name, which Connect refuses.
CString CDevUsb::GetPortName(const CString& location)
{
    int at = location.ReverseFind('\\');
    if (at < 0) return CString();
    return location.Mid(at + 1);
}

// The bytes not set below stay zero from the memset. The length goes in three times,
// little-endian: 0x1234 is stored as 34 12 00 00 at offsets 4, 16 and 20.
void CDevUsb::BuildCommandBlock(uint8_t block[kUsbBlockSize], uint8_t direction, uint32_t length)
{
    std::memset(block, 0, kUsbBlockSize);
    Put32(block, 0x55);
    Put32(block + 4, length);
    block[12] = direction;
    block[13] = 8;
    Put32(block + 16, length);
    Put32(block + 20, length);
}

int CDevUsb::GetDeviceLocation(IUsbHost* host, int index, CLogMsg* logger, char* text, uint32_t* size)
{
    std::string value;
    const int got = ReadUsbProperty(host, index, int(UsbProperty::Location), value, logger);
    if (got) {
        // On entry *size is the room in text, on success the bytes copied. A value of 20 bytes
        // needs *size of at least 20; nothing is cut short to fit.
        if (!size || !text || *size < value.size()) {
            logger->PrintLog(LOG_ERROR, "USBGetDeviceLocation Buffer size is too short *psize=%d,buffersize=%d",
                             size ? int(*size) : 0, int(value.size()));
            // The caller's buffer holds nothing useful: say so.
            UsbSetLastError(USB_ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(text, value.data(), value.size());
        *size = uint32_t(value.size());
    }
    // An absent property was not logged by ReadUsbProperty, so it is logged here.
    if (UsbGetLastError() != 0) ReportUsbFailure(logger, "Get Location Error");
    return UsbGetLastError() == 0 ? 1 : 0;
}

bool CDevUsb::OpenDevice(IUsbHost* host, int index, std::string& path)
{
    if (!host->GetDevicePath(index, path)) {
        ReportUsbFailure(this, "SetupDiGetInterfaceDeviceDetail");
        return false;
    }
    m_devicePath = path;
    if (!host->CheckDevice(path)) {
        ReportUsbFailure(this, "Open Device Error");
        return false;
    }
    return true;
}

// The pipes close before the lock is released; the other way round, another link could take the
// lock while this one still had the device open.
void CDevUsb::ReleaseDevice()
{
    m_pipes.Close();
    if (m_mutex) {
        m_mutex->Unlock();
        m_mutex.reset();
    }
}

int CDevUsb::Connect(SITEINFO* site)
{
    // A link starts from nothing: pipes and lock of an earlier connection
    // are let go first, so a retry on this link is not refused by itself.
    ReleaseDevice();
    const CString location = site ? site->strUsbLocation : CString();
    IUsbHost* host = GetUsbHost();
    bool connected = false;
    bool quiet = false;
    // The loop body runs once; each break leads to the shared failure path below it.
    do {
        if (!site || !host) break;
        const int count = host->RefreshDevices();
        if (count < 0) {
            ReportUsbFailure(this, "GetClassDevs(All Present Devices)");
            break;
        }
        int found = -1;
        CString deviceLocation;
        for (int i = 0; i < count; ++i) {
            char text[512];
            // One byte is held back, so a text of the full 511 bytes still leaves text[511] for
            // the terminator.
            uint32_t size = sizeof text - 1;
            // A device whose location cannot be read is passed over, so it does not stop the
            // search for the others.
            if (!GetDeviceLocation(host, i, this, text, &size)) continue;
            text[size] = 0;  // the value carries its own terminator; this guards a value without one
            if (strcasecmp(text, location.GetString()) == 0) {
                found = i;
                deviceLocation = text;
                break;
            }
        }
        if (found < 0) break;

        std::string value;
        // Description and driver are read only as a check, and neither value is kept. A device
        // that lacks one, or has one above 256 bytes, is refused before the lock is taken.
        if (!ReadUsbProperty(host, found, int(UsbProperty::Description), value, this) || value.size() > 256) {
            ReportUsbFailure(this, "Get DeviceDescription Error");
            break;
        }
        if (!ReadUsbProperty(host, found, int(UsbProperty::Driver), value, this) || value.size() > 256) {
            ReportUsbFailure(this, "Get DeviceDriver Error");
            break;
        }

        // The lock is named after the device as the bus spells it, so two
        // records that spell its location differently still share one lock.
        const CString name = GetPortName(deviceLocation);
        if (name.IsEmpty()) {
            PrintLog(LOG_ERROR, "GetMutexName Error");
            break;
        }
        auto mutex = std::make_unique<CNamedMutex>(name.str(), GetLockFolder());
        if (!mutex->TryLock()) {
            if (mutex->LastError() == EWOULDBLOCK) {
                PrintLog(LOG_NORMAL, "Site at USB:%s had been connected, Ignore it", location.GetString());
                quiet = true;
            } else {
                PrintLog(LOG_NORMAL, "USB CreateMutext %s failed ErrNo=%d", location.GetString(), mutex->LastError());
            }
            break;
        }
        // The member takes the lock before the device is opened, so that ReleaseDevice can free it
        // if a later step fails.
        m_mutex = std::move(mutex);

        std::string path;
        if (!OpenDevice(host, found, path)) break;
        connected = m_pipes.Open(m_devicePath) == 1;
    } while (false);

    if (connected) {
        m_bConnected = 1;
        // Numbering and receive state start afresh, so nothing from an earlier connection is
        // compared with the first package. Clearing m_bDetached matters too: SendCmdMsg refuses
        // every command while it is set.
        SetSequence(1);
        ResetReceiveState();
        std::memset(PackageBuffer(), 0, kPackageBufferSize);
        m_bDetached = 0;
        m_pSite = site;
        return 1;
    }
    // A failed connect leaves no lock behind: the programmer stays free for
    // the next attempt, here or in another program.
    ReleaseDevice();
    m_bConnected = 0;
    m_pSite = nullptr;
    // A programmer that is already in use has had its own log line, so the general one is left
    // out.
    if (!quiet) PrintLog(LOG_NORMAL, "Connect USB:%s Failed", location.GetString());
    return 0;
}

// ReceiveCmdMsg calls this when a message could not be read whole. With m_bConnected at 0,
// TransferData fails at its next step.
void CDevUsb::CloseLink()
{
    m_pipes.Close();
    m_bConnected = 0;
}

int CDevUsb::Disconnect()
{
    ReleaseDevice();
    m_bConnected = 0;
    m_pSite = nullptr;
    return 1;
}

int CDevUsb::RawRead(uint8_t* buffer, uint32_t size, uint32_t* count)
{
    return TransferData(kUsbDirRead, buffer, size, count);
}

int CDevUsb::RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count)
{
    // A write only reads from the buffer.
    return TransferData(kUsbDirWrite, const_cast<uint8_t*>(bytes), length, count);
}

// Returns 1 only when all three steps went through. A short data step still returns 1 with the
// smaller number in *count; RawWritePackages and ParserPackage compare that number with the
// package length.
int CDevUsb::TransferData(uint8_t direction, uint8_t* buffer, uint32_t length, uint32_t* count)
{
    try {
        // A package the host reads belongs to a message from the programmer,
        // which has one deadline however many transfers it takes: each of
        // the three steps waits no longer than its own time-out nor past it.
        const bool reading = direction == kUsbDirRead;
        const uint64_t deadline = reading ? ReadDeadline() : 0;
        // A write has deadline 0 and gets its full time-out. For a read with 200 ms left, a 1000
        // ms time-out becomes 200, and a deadline already passed gives 0.
        auto within = [this, deadline](uint32_t ms) {
            if (!deadline) return ms;
            const uint64_t now = Now();
            return now >= deadline ? 0u : uint32_t(std::min<uint64_t>(ms, deadline - now));
        };
        if (reading && within(kUsbReadTimeoutMs) == 0) {
            // No time is left: no transfer is started.
            PrintLog(LOG_ERROR, "USB RW IO Data Failed, Port=%s", m_pSite ? m_pSite->strUsbLocation.GetString() : "");
            LogReadTimeout("USB Read", deadline, false);
            return 0;
        }
        uint8_t block[kUsbBlockSize];
        BuildCommandBlock(block, direction, length);
        uint32_t n = 0;
        // The flag is tested again before each step because CloseLink may run on another thread in
        // between.
        if (!m_bConnected || !m_pipes.Write(block, kUsbBlockSize, &n, within(kUsbWriteTimeoutMs)) ||
            n != kUsbBlockSize) {
            PrintLog(LOG_ERROR, "Send CBW Error");
            return 0;
        }
        uint32_t moved = 0;
        int ok = 0;
        if (m_bConnected) {
            ok = reading ? m_pipes.Read(buffer, length, &moved, within(kUsbReadTimeoutMs))
                         : m_pipes.Write(buffer, length, &moved);
        }
        if (!ok) {
            // The error is read before the log calls, so that they cannot change it.
            const bool timedOut = UsbGetLastError() == USB_ERROR_SEM_TIMEOUT;
            PrintLog(LOG_ERROR, "USB RW IO Data Failed, Port=%s", m_pSite ? m_pSite->strUsbLocation.GetString() : "");
            // A package comes in one transfer, so none is known to be half read; MessageStarted
            // alone picks the wording of the log.
            if (timedOut && reading) LogReadTimeout("USB Read", deadline, false);
            return 0;
        }
        if (count) *count = moved;
        n = 0;
        if (!m_bConnected || !m_pipes.Read(block, kUsbBlockSize, &n, within(kUsbReadTimeoutMs)) || n != kUsbBlockSize) {
            PrintLog(LOG_ERROR, "Receive CSW Error");
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        // An exception ends as 0, like any failed transfer, so none reaches the callers of RawRead
        // and RawWrite.
        PrintLog(LOG_ERROR, "%s", e.what());
    }
    return 0;
}
