// The USB host as the programmer link sees it: a list of present devices
// with their properties (hardware ids, enumerator, location, description,
// driver key), a device path per device, and bulk pipes opened by path
// ("<device path>\PIPE00" reads, "<device path>\PIPE01" writes). The shape
// follows what the link needs of the system's device set and pipe files, so
// the link's own logic stays unchanged whatever back-end runs below it: the
// libusb back-end on a real machine, or a fake one driving simulated sites.
//
// Errors are reported as numbers of one small table (below); the last one of
// the calling thread is kept as the system's "last error" would be.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Error numbers of the USB layer.
constexpr uint32_t USB_ERROR_SUCCESS = 0;
constexpr uint32_t USB_ERROR_FILE_NOT_FOUND = 2;      // no such device or pipe
constexpr uint32_t USB_ERROR_ACCESS_DENIED = 5;
constexpr uint32_t USB_ERROR_INVALID_DATA = 13;       // the property is absent
constexpr uint32_t USB_ERROR_GEN_FAILURE = 31;
constexpr uint32_t USB_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t USB_ERROR_SEM_TIMEOUT = 121;       // a transfer did not complete in time
constexpr uint32_t USB_ERROR_NOT_FOUND = 1168;
constexpr uint32_t USB_ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t USB_ERROR_NO_MORE_ITEMS = 259;

uint32_t UsbGetLastError();
void UsbSetLastError(uint32_t code);
// The text of an error number; empty for a number of no known text.
std::string UsbErrorText(uint32_t code);

// Device properties, as the link reads them.
enum class UsbProperty {
    HardwareId,   // zero-separated list, ended by an empty entry
    Enumerator,   // "USB" for a device on the USB bus
    Location,     // physical device object name, e.g. "\Device\USBPDO-5"
    Description,
    Driver,
};

class IUsbPipe {
public:
    virtual ~IUsbPipe() = default;
    // One bulk transfer of at most length bytes, given up after timeoutMs
    // (the back-end cancels it and waits for the cancellation). Returns
    // USB_ERROR_SUCCESS with *count set, or an error number
    // (USB_ERROR_SEM_TIMEOUT for a time-out).
    virtual uint32_t Transfer(uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t timeoutMs) = 0;
};

class IUsbHost {
public:
    virtual ~IUsbHost() = default;
    // Number of present devices, or -1 with the last error set when the
    // list cannot be had. Device indexes run from 0 to count - 1 and stay
    // valid until the next call.
    virtual int RefreshDevices() = 0;
    // A property of device index: true with the value in buffer and *size
    // its length; false with the last error USB_ERROR_INSUFFICIENT_BUFFER
    // and *size the length needed when buffer (bufferSize bytes) is too
    // small or null, USB_ERROR_INVALID_DATA when the device has no such
    // property, USB_ERROR_NO_MORE_ITEMS for an index past the end.
    virtual bool GetProperty(int index, UsbProperty property, uint8_t* buffer, uint32_t bufferSize,
                             uint32_t* size) = 0;
    // The device path of device index (the interface path the pipes are
    // named after); false with the last error set.
    virtual bool GetDevicePath(int index, std::string& path) = 0;
    // Opens the device path to check the device is there and closes it
    // again; false with the last error set.
    virtual bool CheckDevice(const std::string& path) = 0;
    // A pipe file by name; null with the last error set.
    virtual std::unique_ptr<IUsbPipe> OpenPipe(const std::string& pipePath) = 0;
};

// Programmer USB identity.
constexpr uint16_t kPylonUsbVendor = 0x1A0A;
constexpr uint16_t kPylonUsbProduct = 0xBADD;
