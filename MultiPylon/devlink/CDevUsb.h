// The programmer link over USB. The device is found by its location text,
// a lock held for the whole connection keeps a second link (in this process
// or another) off the same programmer, and every ZT package moves as one
// bulk transfer framed by a 32-byte command block before it and a 32-byte
// status block after it.
//
// Command block (little-endian): 0x55 u32, length u32, 0 u32, direction u8
// (0x90 device to host, 0x10 host to device), 8 u8, 0 u16, length u32,
// length u32, 0 u64.
#pragma once

#include "CPylonDev.h"
#include "common/platform/CString.h"
#include "CUSBBulk.h"
#include "common/platform/Sync.h"

#include <cstdint>
#include <memory>
#include <string>

class IUsbHost;

constexpr uint32_t kUsbBlockSize = 32;
constexpr uint8_t kUsbDirRead = 0x90;
constexpr uint8_t kUsbDirWrite = 0x10;

class CDevUsb : public CPylonDev {
public:
    CDevUsb() = default;
    ~CDevUsb() override;

    int Connect(SITEINFO* site) override;
    int Disconnect() override;
    int IsNetLink() override { return 0; }
    int RawRead(uint8_t* buffer, uint32_t size, uint32_t* count) override;
    int RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count) override;
    // The pipes go; the device lock stays until Disconnect. A transfer
    // already under way on another thread ends by its own time-out.
    void CloseLink() override;

    // One bulk transfer framed by the command and status blocks; no retry.
    int TransferData(uint8_t direction, uint8_t* buffer, uint32_t length, uint32_t* count);

    // The location property of device index into text (size bytes); on
    // return *size holds the text's size. 1 or 0.
    static int GetDeviceLocation(IUsbHost* host, int index, CLogMsg* logger, char* text, uint32_t* size);
    // The device path of device index, checked by opening the device; false
    // after logging the failure.
    bool OpenDevice(IUsbHost* host, int index, std::string& path);
    // The part of a location behind its last backslash; empty without one.
    static CString GetPortName(const CString& location);
    static void BuildCommandBlock(uint8_t block[kUsbBlockSize], uint8_t direction, uint32_t length);

    // Where the per-programmer lock files live; empty: the platform's
    // default folder of named mutexes.
    static void SetLockFolder(const std::string& folder);
    static std::string GetLockFolder();

    const CString& GetDevicePath() const { return m_devicePath; }
    bool HoldsDeviceLock() const { return m_mutex && m_mutex->IsHeld(); }

private:
    void ReleaseDevice();

    CString m_devicePath;
    CUSBBulk m_pipes;
    std::unique_ptr<CNamedMutex> m_mutex;
};

// Logs the calling thread's last USB error for an operation at level 2,
// "%s FAILURE: (0x%08X) %s\n" (or without the text when there is none), and
// leaves the last error as it was.
void ReportUsbFailure(CLogMsg* logger, const char* operation);

// Reads a device property into value the way the system's property call is
// used: asked first without a buffer, again with the size it names. 1 with
// the value; 0 when the property is absent (last error 13) or the read
// failed (logged as "GetDeviceRegistryProperty").
int ReadUsbProperty(IUsbHost* host, int index, int property, std::string& value, CLogMsg* logger);
