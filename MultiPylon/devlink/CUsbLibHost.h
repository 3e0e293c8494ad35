// The USB host of a real machine, over libusb-1.0. Every present device is
// listed; its hardware ids read as the system's would ("USB\VID_xxxx&PID_xxxx
// &REV_xxxx" and "USB\VID_xxxx&PID_xxxx"), its location is
// "\Device\USBPDO-<bus>-<port path>" and its device path
// "\\?\usb#vid_xxxx&pid_xxxx#<bus>-<port path>". The read pipe is the first
// bulk IN endpoint of interface 0, the write pipe its first bulk OUT
// endpoint; both pipes of a device share one open handle.
#pragma once

#include "common/platform/UsbHost.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct libusb_context;

class CUsbLibHost : public IUsbHost {
public:
    CUsbLibHost();
    ~CUsbLibHost() override;

    int RefreshDevices() override;
    bool GetProperty(int index, UsbProperty property, uint8_t* buffer, uint32_t bufferSize, uint32_t* size) override;
    bool GetDevicePath(int index, std::string& path) override;
    bool CheckDevice(const std::string& path) override;
    std::unique_ptr<IUsbPipe> OpenPipe(const std::string& pipePath) override;

    struct Handle;

private:
    struct Device {
        std::string hardwareIds;   // zero-separated, double zero at the end
        std::string location;
        std::string description;
        std::string path;
        std::string busPorts;      // "<bus>-<p1>.<p2>..."
    };
    std::shared_ptr<Handle> OpenHandle(const std::string& devicePath);

    libusb_context* m_ctx = nullptr;
    bool m_initTried = false;
    std::mutex m_mx;
    std::vector<Device> m_devices;
    std::map<std::string, std::weak_ptr<Handle>> m_handles;
};

// The host the programmer links use: the one a test or tool installed, else
// the libusb host of this machine.
IUsbHost* GetUsbHost();
// Installs a host (null: back to the libusb host). The host must outlive
// every link that uses it.
void SetUsbHost(IUsbHost* host);
