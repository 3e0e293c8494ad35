#include "CDevMng.h"
#include "common/ReturnCodes.h"
#include "CPylonDev.h"
#include "CmdExchange.h"
#include "DeviceRecord.h"
#include "SITEINFO.h"
#include "SiteInfoReader.h"
#include "SiteSetting.h"

void CDevMng::CommitSiteSetting(SITEINFO* site, const uint8_t* deviceRecord, uint8_t netChanged)
{
    if (!site || !deviceRecord) return;
    SITEINFO sent;
    ParseDeviceRecord(deviceRecord, kDevRecSize, &sent);
    site->strAlias = sent.strAlias;
    site->settings = sent.settings;
    if (!netChanged) return;
    // With DHCP on, the addresses are the programmer's to choose; the network
    // set already stored what it answered with.
    if (sent.dwDHCP == 0) {
        site->strIP = sent.strIP;
        site->strNetMask = sent.strNetMask;
        site->strGateway = sent.strGateway;
        site->strDNS = sent.strDNS;
    }
    site->dwDHCP = sent.dwDHCP;
}

int CDevMng::ApplySiteSetting(SITEINFO* site, const uint8_t* deviceRecord, uint8_t netChanged)
{
    const int ret = SendSiteSetting(site, deviceRecord, netChanged);
    if (ret == 0) CommitSiteSetting(site, deviceRecord, netChanged);
    return ret;
}

int CDevMng::SendSiteSetting(SITEINFO* site, const uint8_t* deviceRecord, uint8_t netChanged)
{
    // The reference keeps the link alive through the exchange, whatever a
    // release does meanwhile.
    const LinkRef ref = site ? site->Link() : nullptr;
    if (!ref) return rcode::devmng::kNoLink;
    if (!deviceRecord) return rcode::devmng::kFailed;
    CPylonDev* link = ref.get();
    const std::vector<uint8_t> command = BuildSiteSettingCommand(netChanged, deviceRecord);
    int ret = 0;
    if (link->IsConnected()) {
        ret = CustomDoCmd(link, TAG_SITE_SETTING, command.data(), uint32_t(command.size()));
    } else if (site->dwLinkFlags & 1) {
        link->SetPorts(&m_ports);
        ret = link->Connect(site);
        // A link that did not open is never a success, whatever it answered.
        if (ret != 1) return ret == 0 ? rcode::devmng::kLinkNotUsable : ret;
        const uint8_t zero[4] = {0, 0, 0, 0};
        ret = DoCmd(CMD_SITE_INFO, link, zero, sizeof zero, nullptr);
        if (ret == 0) {
            ret = CustomDoCmd(link, TAG_SITE_SETTING, command.data(), uint32_t(command.size()));
            const int released = DoCmd(CMD_RELEASE, link, nullptr, 0, nullptr);
            if (ret == 0) ret = released;
        }
        link->Disconnect();
    } else {
        ret = SetNetParam(netChanged, deviceRecord, site);
    }
    return ret;
}
