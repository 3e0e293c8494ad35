/*
 * Lists the USB devices through libusb, answers questions about them by list index and opens bulk
 * pipes on them. RefreshDevices has to run first, because it alone creates the libusb context and
 * fills the list. OpenPipe splits the pipe path, gets the device from OpenHandle and wraps it with
 * one endpoint in a LibUsbPipe. The pipes share ownership of the handle while m_handles keeps weak
 * pointers, so a device closes with its last pipe. m_mx guards the list, the context and the map,
 * but transfers run without it.
 */
#include "CUsbLibHost.h"

#include <libusb.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<IUsbHost*> g_host{nullptr};

uint32_t MapError(int err)
{
    // Codes without a case of their own, such as LIBUSB_ERROR_PIPE, come out as a general failure.
    switch (err) {
    case LIBUSB_SUCCESS: return USB_ERROR_SUCCESS;
    case LIBUSB_ERROR_TIMEOUT: return USB_ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_NO_DEVICE: return USB_ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_NOT_FOUND: return USB_ERROR_FILE_NOT_FOUND;
    case LIBUSB_ERROR_ACCESS: return USB_ERROR_ACCESS_DENIED;
    default: return USB_ERROR_GEN_FAILURE;
    }
}

// Bus 1 with ports 2 and 3 gives "1-2.3"; a device without port numbers, such as a root hub, gives
// "1-0", and so does a libusb error.
std::string BusPorts(libusb_device* dev)
{
    uint8_t ports[8];
    int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    std::string text = std::to_string(libusb_get_bus_number(dev));
    text += '-';
    if (n <= 0) return text + "0";
    for (int i = 0; i < n; ++i) {
        if (i) text += '.';
        text += std::to_string(ports[i]);
    }
    return text;
}

// "<device path>\PIPE0n": the device path and n, or false.
bool SplitPipePath(const std::string& pipePath, std::string& device, int& pipe)
{
    const std::string tail = "\\PIPE0";
    if (pipePath.size() < tail.size() + 1) return false;
    // Where the tail starts if exactly one character follows it: "X\PIPE01" has 8 characters, so
    // at is 8 - 6 - 1 = 1, the device "X" and the pipe 1.
    const size_t at = pipePath.size() - tail.size() - 1;
    if (pipePath.compare(at, tail.size(), tail) != 0) return false;
    const char c = pipePath.back();
    if (c != '0' && c != '1') return false;
    device = pipePath.substr(0, at);
    pipe = c - '0';
    return true;
}
} // namespace

// One open device. The destructor also cleans up when OpenHandle gives up halfway: dev is null if
// the open failed, and claimed is set only once there is an interface to release.
struct CUsbLibHost::Handle {
    libusb_device_handle* dev = nullptr;
    int interfaceNumber = 0;
    bool claimed = false;
    uint8_t epIn = 0;
    uint8_t epOut = 0;
    ~Handle()
    {
        if (dev) {
            if (claimed) libusb_release_interface(dev, interfaceNumber);
            libusb_close(dev);
        }
    }
};

namespace {
class LibUsbPipe : public IUsbPipe {
public:
    LibUsbPipe(std::shared_ptr<CUsbLibHost::Handle> handle, uint8_t endpoint)
        : m_handle(std::move(handle)), m_ep(endpoint)
    {
    }
    // libusb takes a timeout of 0 as no limit, so 0 is raised to 1 ms here to keep the call from
    // blocking forever.
    uint32_t Transfer(uint8_t* buffer, uint32_t length, uint32_t* count, uint32_t timeoutMs) override
    {
        int done = 0;
        // libusb cancels a transfer that runs out of time and waits for the
        // cancellation before it returns.
        int r = libusb_bulk_transfer(m_handle->dev, m_ep, buffer, int(length), &done, timeoutMs ? timeoutMs : 1);
        // Set on failure too, since a transfer that times out may already have moved part of the
        // data.
        if (count) *count = uint32_t(done > 0 ? done : 0);
        return MapError(r);
    }

private:
    std::shared_ptr<CUsbLibHost::Handle> m_handle;
    uint8_t m_ep;
};
} // namespace

CUsbLibHost::CUsbLibHost() = default;

CUsbLibHost::~CUsbLibHost()
{
    // The map holds weak pointers, so this closes no device. Pipes have to be gone before the
    // host, because libusb wants its devices closed before libusb_exit.
    m_handles.clear();
    if (m_ctx) libusb_exit(m_ctx);
}

int CUsbLibHost::RefreshDevices()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_devices.clear();
    if (!m_ctx && !m_initTried) {
        // libusb_init gets one attempt per host; if it fails, later refreshes also return an empty
        // list without an error.
        m_initTried = true;
        if (libusb_init(&m_ctx) != 0) m_ctx = nullptr;
    }
    // A machine without a USB bus has no programmer on it: an empty list.
    if (!m_ctx) {
        UsbSetLastError(USB_ERROR_SUCCESS);
        return 0;
    }
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(m_ctx, &list);
    if (n < 0) {
        UsbSetLastError(MapError(int(n)));
        return -1;
    }
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        // An unreadable device is skipped, so an index counts the entries of m_devices and not
        // libusb's positions.
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        Device dev;
        dev.busPorts = BusPorts(list[i]);
        char text[160];
        std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X", d.idVendor, d.idProduct, d.bcdDevice);
        dev.hardwareIds.assign(text);
        dev.hardwareIds.push_back('\0');
        std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", d.idVendor, d.idProduct);
        dev.hardwareIds.append(text);
        dev.hardwareIds.push_back('\0');
        dev.hardwareIds.push_back('\0');
        dev.location = "\\Device\\USBPDO-" + dev.busPorts;
        // OpenHandle builds the same text again and compares it with the path it is given, so the
        // two formats must change together.
        std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#", d.idVendor, d.idProduct);
        dev.path = text + dev.busPorts;
        dev.description = "USB Device";
        m_devices.push_back(std::move(dev));
    }
    // The 1 also drops the list's reference to each device, which is fine because m_devices keeps
    // only texts.
    libusb_free_device_list(list, 1);
    UsbSetLastError(USB_ERROR_SUCCESS);
    return int(m_devices.size());
}

bool CUsbLibHost::GetProperty(int index, UsbProperty property, uint8_t* buffer, uint32_t bufferSize, uint32_t* size)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (index < 0 || size_t(index) >= m_devices.size()) {
        UsbSetLastError(USB_ERROR_NO_MORE_ITEMS);
        return false;
    }
    const Device& d = m_devices[size_t(index)];
    std::string value;
    switch (property) {
    case UsbProperty::HardwareId: value = d.hardwareIds; break;
    // The explicit length takes in the closing zero, as the appended zeros below do; hardwareIds
    // already carries its own.
    case UsbProperty::Enumerator: value = std::string("USB", 4); break;
    case UsbProperty::Location: value = d.location + '\0'; break;
    case UsbProperty::Description: value = d.description + '\0'; break;
    case UsbProperty::Driver: value = std::string("libusb", 7); break;
    }
    // Set before the buffer is tested, so a caller can pass a null buffer to learn the size and
    // then call again.
    if (size) *size = uint32_t(value.size());
    if (!buffer || bufferSize < value.size()) {
        UsbSetLastError(USB_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, value.data(), value.size());
    UsbSetLastError(USB_ERROR_SUCCESS);
    return true;
}

bool CUsbLibHost::GetDevicePath(int index, std::string& path)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (index < 0 || size_t(index) >= m_devices.size()) {
        UsbSetLastError(USB_ERROR_NO_MORE_ITEMS);
        return false;
    }
    path = m_devices[size_t(index)].path;
    UsbSetLastError(USB_ERROR_SUCCESS);
    return true;
}

// Caller holds m_mx. Without a live handle the bus is searched anew rather than m_devices, so the
// path need not come from the latest refresh.
std::shared_ptr<CUsbLibHost::Handle> CUsbLibHost::OpenHandle(const std::string& devicePath)
{
    auto it = m_handles.find(devicePath);
    if (it != m_handles.end()) {
        // An expired entry means the last user has closed the device; it is dropped and the device
        // opened afresh.
        if (auto h = it->second.lock()) return h;
        m_handles.erase(it);
    }
    if (!m_ctx) {
        UsbSetLastError(USB_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(m_ctx, &list);
    if (n < 0) {
        UsbSetLastError(MapError(int(n)));
        return nullptr;
    }
    std::shared_ptr<Handle> handle;
    // Stands if no device matches the path; a failure on the matching device replaces it and ends
    // the search.
    uint32_t error = USB_ERROR_FILE_NOT_FOUND;
    for (ssize_t i = 0; i < n && !handle; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        char text[64];
        std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#", d.idVendor, d.idProduct);
        if (text + BusPorts(list[i]) != devicePath) continue;
        auto h = std::make_shared<Handle>();
        int r = libusb_open(list[i], &h->dev);
        if (r != 0) {
            h->dev = nullptr;
            error = MapError(r);
            break;
        }
        // Without an active configuration or an interface both endpoints stay 0, and the check
        // after the claim refuses the device.
        libusb_config_descriptor* cfg = nullptr;
        if (libusb_get_active_config_descriptor(list[i], &cfg) == 0 && cfg) {
            if (cfg->bNumInterfaces > 0 && cfg->interface[0].num_altsetting > 0) {
                const libusb_interface_descriptor& alt = cfg->interface[0].altsetting[0];
                h->interfaceNumber = alt.bInterfaceNumber;
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                    if ((ep.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK) continue;
                    // 0 means not found yet, so the first endpoint of each direction wins.
                    // Endpoint 0 is the control endpoint and cannot be a bulk one.
                    if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) && !h->epIn) h->epIn = ep.bEndpointAddress;
                    if (!(ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) && !h->epOut) h->epOut = ep.bEndpointAddress;
                }
            }
            libusb_free_config_descriptor(cfg);
        }
        // Has to come before the claim: libusb then detaches a bound kernel driver when claiming
        // and attaches it again on release. The result is ignored, as not every platform supports
        // this.
        libusb_set_auto_detach_kernel_driver(h->dev, 1);
        r = libusb_claim_interface(h->dev, h->interfaceNumber);
        if (r != 0 || !h->epIn || !h->epOut) {
            error = r != 0 ? MapError(r) : USB_ERROR_NOT_FOUND;
            break;
        }
        h->claimed = true;
        handle = h;
    }
    libusb_free_device_list(list, 1);
    if (!handle) {
        UsbSetLastError(error);
        return nullptr;
    }
    m_handles[devicePath] = handle;
    UsbSetLastError(USB_ERROR_SUCCESS);
    return handle;
}

bool CUsbLibHost::CheckDevice(const std::string& path)
{
    std::lock_guard<std::mutex> l(m_mx);
    // The handle is dropped right away, so unless a pipe already holds the device it is opened,
    // claimed and closed again.
    return OpenHandle(path) != nullptr;
}

std::unique_ptr<IUsbPipe> CUsbLibHost::OpenPipe(const std::string& pipePath)
{
    std::lock_guard<std::mutex> l(m_mx);
    std::string device;
    int pipe = 0;
    if (!SplitPipePath(pipePath, device, pipe)) {
        UsbSetLastError(USB_ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto h = OpenHandle(device);
    if (!h) return nullptr;
    return std::make_unique<LibUsbPipe>(h, pipe == 0 ? h->epIn : h->epOut);
}

IUsbHost* GetUsbHost()
{
    if (IUsbHost* h = g_host.load()) return h;
    // Never destroyed: links released at exit still list the devices.
    static CUsbLibHost* libHost = new CUsbLibHost;
    return libHost;
}

void SetUsbHost(IUsbHost* host) { g_host.store(host); }
