/*
 * Gives the card code access to connected programmers through untyped link pointers, forwarding
 * its calls to the device functions. ConnectedSites hands out raw pointers and keeps the owning
 * references in members, so it has to run before handlers are registered on those links. Incoming
 * tags reach the caller's handler through Trampoline, which finds it in the registered entry.
 */
#include "CMCardSites.h"

#include "SiteDownload.h"
#include "devlink/CPylonDev.h"
#include "devlink/CmdExchange.h"
#include "devlink/SITEINFO.h"

#include "common/ReturnCodes.h"

CMCardSites::~CMCardSites()
{
    // Entries refer to their links weakly: a link that has already gone is skipped, on the others
    // the tag is removed before the entry it points to is destroyed.
    for (auto& [key, entry] : m_entries)
        if (auto link = entry.link.lock()) link->RemoveCustomTag(key.second);
}

std::vector<IMCardSites::Site> CMCardSites::ConnectedSites()
{
    m_held = m_devices.SnapshotSites(DEVLIST_CONNECTED);
    std::vector<LinkRef> links;
    std::vector<Site> out;
    for (const SiteRef& s : m_held) {
        if (!s) continue;
        LinkRef link = s->Link();
        if (!link) continue;
        out.push_back({s->strAlias, link.get()});
        links.push_back(std::move(link));
    }
    // The references of the previous call are let go only now, after the new ones are collected;
    // pointers from an earlier list may be invalid afterwards.
    m_heldLinks.swap(links);
    return out;
}

int CMCardSites::InitSiteEnvironment(CProjInfo& project, void* link)
{
    return ::InitSiteEnvironment(project, static_cast<CPylonDev*>(link));
}

int CMCardSites::CustomDoCmd(void* link, uint32_t tag, const uint8_t* data, uint32_t length)
{
    return ::CustomDoCmd(static_cast<CPylonDev*>(link), tag, data, length);
}

int32_t CMCardSites::Trampoline(CPylonDev* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data)
{
    auto* e = static_cast<Entry*>(context);
    if (!e || !e->handler) return 1;
    return e->handler(link, e->context, tag, length, data);
}

int CMCardSites::RegisterTagHandler(void* link, uint32_t tag, void* context, MmcTagHandler handler)
{
    auto* dev = static_cast<CPylonDev*>(link);
    if (!dev || !handler) return rcode::link::kBadArgument;
    // The address of this entry becomes the handler's context, so it must not move while
    // registered. Registering the same link and tag again overwrites the entry.
    Entry& e = m_entries[{dev, tag}];
    for (const LinkRef& held : m_heldLinks)
        if (held.get() == dev) e.link = held;
    e.handler = handler;
    e.context = context;
    return RegisterCustomTagHandler(dev, tag, &e, &CMCardSites::Trampoline);
}

int CMCardSites::UnregisterTagHandler(void* link)
{
    return UnregisterCustomTagHandler(static_cast<CPylonDev*>(link));
}

void CMCardSites::Progress(uint32_t current, uint32_t total)
{
    if (m_progress) m_progress(current, total);
}
