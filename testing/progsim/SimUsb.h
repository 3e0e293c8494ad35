// A USB host with simulated programmers plugged in. Each programmer device
// is bridged to a site of the simulator: the host's bulk transfers arrive
// here framed by their 32-byte command and status blocks, the packages the
// host writes go on to the site, and every read is answered with a package
// cut from the site's answers to the size the command block asks for - the
// way a programmer on USB packs its messages. A device with no site is
// present but never answers.
#pragma once

#include "common/platform/UsbHost.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace progsim {

class SimSite;

// A command block as it arrived.
struct UsbCommandBlock {
    uint8_t raw[32];
    uint8_t direction;   // 0x90 read, 0x10 write
    uint32_t length;
};

class FakeUsbHost : public IUsbHost {
public:
    FakeUsbHost();
    ~FakeUsbHost() override;

    // A programmer device at location (hardware ids "USB\VID_1A0A&PID_BADD
    // &REV_0100", "USB\VID_1A0A&PID_BADD"); its id.
    int AddProgrammer(SimSite* site, const std::string& location);
    // Any other device.
    int AddDevice(const std::string& hardwareIds, const std::string& enumerator, const std::string& location);
    // Takes the device off the bus; its open pipes fail from now on.
    void Unplug(int id);
    // Caps every transfer's time-out so that tests of silent devices wait
    // briefly; 0 takes the time-outs as given.
    void SetMaxWait(uint32_t ms);
    // Length of the status blocks device id sends (32 unless set).
    void SetStatusLength(int id, uint32_t length);
    // While set (0 off), device id hands the host what its site sends one
    // payload byte a package, each package ms after the host asked for it:
    // a programmer that trickles its answers over USB.
    void SetTrickle(int id, uint32_t ms);
    // Makes listing the devices fail with the error.
    void FailListing(uint32_t error);

    std::vector<UsbCommandBlock> CommandBlocks(int id) const;
    // Pipes of the device open right now.
    int OpenPipes(int id) const;

    int RefreshDevices() override;
    bool GetProperty(int index, UsbProperty property, uint8_t* buffer, uint32_t bufferSize, uint32_t* size) override;
    bool GetDevicePath(int index, std::string& path) override;
    bool CheckDevice(const std::string& path) override;
    std::unique_ptr<IUsbPipe> OpenPipe(const std::string& pipePath) override;

    struct Device;

private:
    std::shared_ptr<Device> Find(int id) const;

    mutable std::mutex m_mx;
    std::vector<std::shared_ptr<Device>> m_devices;   // present, in plug order
    std::vector<std::shared_ptr<Device>> m_listed;    // as of the last refresh
    int m_nextId = 1;
    uint32_t m_maxWait = 0;
    uint32_t m_listError = 0;
};

} // namespace progsim
