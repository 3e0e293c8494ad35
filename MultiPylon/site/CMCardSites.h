// The programmer side of automatic master-card making over the device
// manager: its connected sites, the reduced site preparation, custom
// commands and custom-tag handlers on a site's link.
#pragma once

#include "devlink/CDevMng.h"
#include "project/IMCardSites.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

class CPylonDev;

class CMCardSites : public IMCardSites {
public:
    explicit CMCardSites(CDevMng& devices) : m_devices(devices) {}
    // Handlers this object installed are taken off the links still alive.
    ~CMCardSites() override;
    CMCardSites(const CMCardSites&) = delete;
    CMCardSites& operator=(const CMCardSites&) = delete;

    std::vector<Site> ConnectedSites() override;
    int InitSiteEnvironment(CProjInfo& project, void* link) override;
    int CustomDoCmd(void* link, uint32_t tag, const uint8_t* data, uint32_t length) override;
    int RegisterTagHandler(void* link, uint32_t tag, void* context, MmcTagHandler handler) override;
    int UnregisterTagHandler(void* link) override;
    CLogMsg* Log() override { return &m_devices; }
    void Progress(uint32_t current, uint32_t total) override;

    // Where the builder's progress goes (nowhere unless set).
    void SetProgressSink(std::function<void(uint32_t, uint32_t)> sink) { m_progress = std::move(sink); }

private:
    struct Entry {
        std::weak_ptr<CPylonDev> link;
        MmcTagHandler handler = nullptr;
        void* context = nullptr;
    };
    static int32_t Trampoline(CPylonDev* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);

    CDevMng& m_devices;
    SiteList m_held;   // the sites of the last listing stay alive while in use
    // And the links handed out with them: a scan that finds a lost
    // programmer again gives its record a new link, while the builder goes
    // on with the one it was given (which then fails its commands).
    std::vector<LinkRef> m_heldLinks;
    std::map<std::pair<CPylonDev*, uint32_t>, Entry> m_entries;
    std::function<void(uint32_t, uint32_t)> m_progress;
};
