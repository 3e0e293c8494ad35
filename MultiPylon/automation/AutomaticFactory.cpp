/*
 * Creates the automation link that a protocol name asks for, then lets callers address its sites
 * by alias instead of by index. CreateAutomatic fills the link's settings from the configuration,
 * opens it and stamps it with the protocol name. The by-alias functions branch on that name, turn
 * the alias into a site index through the link and forward the call. MakeAutomationPort bundles
 * all four functions as pointers, so a holder of the port can reach them without calling them by
 * name.
 */
#include "AutomaticFactory.h"

#include "CAutoHandlerLink.h"
#include "CAutoSProtocal.h"
#include "common/CMultiCfg.h"
#include "common/ReturnCodes.h"

#include <cstdarg>
#include "devlink/CDevMng.h"

namespace {
const char* const kKProtocal = "KProtocal";
const char* const kHandlerLink = "HandlerLink";
const char* const kEProtocal = "EProtocal";
const char* const kSProtocal = "SProtocal";

bool IsProtocol(const CString& name)
{
    return name == kKProtocal || name == kHandlerLink || name == kEProtocal || name == kSProtocal;
}

// The link's own log when it keeps one, else the program's.
__attribute__((format(printf, 3, 4))) void LogTo(IAutomatic* link, int level, const char* fmt, ...)
{
    CLogMsg plain;
    CLogMsg* log = dynamic_cast<CLogMsg*>(link);
    va_list ap;
    va_start(ap, fmt);
    (log ? log : &plain)->PrintLogV(level, fmt, ap);
    va_end(ap);
}
} // namespace

std::shared_ptr<IAutomatic> CreateAutomatic(const CMultiCfg* cfg, const CString& protocol, CDevMng* manager)
{
    if (protocol == kHandlerLink) {
        // Settings are checked inside each protocol's branch, so a missing record is logged under
        // the protocol's name. Without a manager the failure is silent.
        if (!cfg) {
            if (manager) manager->PrintLog(2, "HandlerLink automatic setting error");
            return nullptr;
        }
        auto link = std::make_shared<CAutoHandlerLink>(manager, cfg->HandlerLink.DumpPackEn,
                                                       cfg->HandlerLink.ProtocalNegotiationEn);
        UartSettings uart;
        uart.port = cfg->HandlerLink.CommUartPort;
        uart.baud = uint32_t(cfg->HandlerLink.Baudrate);
        // Parity, stop bits, data bits and handshake are fixed here; port, baud rate, time-out and
        // retries come from the configuration.
        uart.parity = 1;
        uart.stopBits = 0;
        uart.dataBits = 8;
        uart.handshake = 0;
        uart.timeout = cfg->HandlerLink.CommTimeout;
        uart.retries = cfg->HandlerLink.CommRetryCnt;
        uart.retryWait = cfg->HandlerLink.CommRetryTimeWait;
        // The first argument goes with the settings type behind the second: 1 with UartSettings
        // here, 2 with SProtocalSettings below. Change them together.
        if (link->Open(1, &uart) != 0) {
            link->Close();
            return nullptr;
        }
        // Set only once the link is open. The by-alias functions choose their path by this name,
        // and a link without it would be reported as not supported.
        link->m_name = protocol;
        return link;
    }
    if (protocol == kSProtocal) {
        if (!cfg) {
            if (manager) manager->PrintLog(2, "SProtocal automatic setting error");
            return nullptr;
        }
        auto link = std::make_shared<CAutoSProtocal>(manager);
        SProtocalSettings tcp;
        tcp.address = cfg->SProtocal.IPAddr;
        tcp.port = cfg->SProtocal.Port;
        tcp.dumpEn = cfg->SProtocal.DumpPackEn;
        tcp.machType = cfg->SProtocal.MachType;
        tcp.needTaskMachTypes = cfg->SProtocal.NeedTransTaskDataMachType;
        if (link->Open(2, &tcp) != 0) {
            link->Close();
            return nullptr;
        }
        link->m_name = protocol;
        return link;
    }
    // These names are recognised but yield no link; the log tells missing settings apart from a
    // protocol that is not supported.
    if (protocol == kKProtocal || protocol == kEProtocal || protocol == kSProtocal) {
        if (!cfg) {
            if (manager) manager->PrintLog(2, "%s automatic setting error", protocol.GetString());
            return nullptr;
        }
        // This build carries the handler link only.
        if (manager) manager->PrintLog(2, "The automatic protocal:%s is not support yet", protocol.GetString());
        return nullptr;
    }
    // Any other name gives no link and no log entry.
    return nullptr;
}

int SetDoneSiteByAlias(IAutomatic* link, const CString& autoName, uint32_t passMask, uint32_t activeMask)
{
    if (!link) return rcode::kFailed;
    // An unknown name is logged and answered with 0 rather than an error, and no site is marked
    // done.
    if (!IsProtocol(link->m_name)) {
        LogTo(link, 2, "The automatic device manufacture=%s is not support yet", link->m_name.GetString());
        return 0;
    }
    const int index = link->GetSiteIdxByAlias(autoName);
    if (index < 0) {
        LogTo(link, 2, "Get site index error, AutoAlias=%s", autoName.GetString());
        // The link's own negative code is passed on, whereas QueryICReadySite replaces it with
        // kFailed.
        return index;
    }
    return link->SetDoneSite(index, passMask, activeMask);
}

int RemoveReadyFlagByAlias(IAutomatic* link, const CString& autoName)
{
    if (!link) return rcode::kFailed;
    if (link->m_name == kKProtocal || link->m_name == kSProtocal) {
        const int index = link->GetSiteIdxByAlias(autoName);
        if (index < 0) LogTo(link, 2, "Get site index error, AutoAlias=%s", autoName.GetString());
        return link->RemoveReadyFlag(index);
    }
    // For these two protocols there is nothing to remove here: success without looking up the
    // alias.
    if (link->m_name == kHandlerLink || link->m_name == kEProtocal) return 0;
    LogTo(link, 2, "The automatic device manufacture=%s is not support yet", link->m_name.GetString());
    return 0;
}

int QueryICReadySite(IAutomatic* link, const CString& autoName, uint8_t* hasStatus, uint8_t* chipStatus)
{
    *hasStatus = 0;
    *chipStatus = 0xFF;
    // The outputs already hold "no status" (0 and 0xFF), and every return except the ready one on
    // the status path leaves them so. They are written before this check, so both pointers must be
    // valid even when link is null.
    if (!link) return rcode::kFailed;
    const int index = link->GetSiteIdxByAlias(autoName);
    if (index < 0) {
        LogTo(link, 2, "Get site index error, AutoAlias=%s", autoName.GetString());
        return rcode::kFailed;
    }
    if (link->m_name == kKProtocal) {
        uint32_t mask = 0;
        const int r = link->FillReadSite(&mask, 1);
        // Only a negative result is an error here, unlike the two ready queries below, where
        // anything but 0 is.
        if (r < 0) {
            LogTo(link, 2, "GetICReadySite failed Ret=%d", r);
            return r;
        }
        // Site indexes count from 1 and mask bits from 0: index 5 tests bit 4, so a mask of 0x10
        // gives 1. The range check comes first because index 0 or 33 would shift by -1 or 32,
        // which is undefined for a 32-bit value.
        return index >= 1 && index <= 32 && (mask >> (index - 1)) & 1 ? 1 : 0;
    } else if (link->m_name == kHandlerLink && !link->VersionAbove10()) {
        // A handler of version 1.0 knows only the plain ready query.
        uint8_t ready = 0;
        const int r = link->GetICReadySite(index, &ready);
        if (r != 0) {
            LogTo(link, 2, "GetICReadySite failed Ret=%d", r);
            return r;
        }
        // This query carries no chip status, so hasStatus stays 0 even for a ready site.
        return ready == 1 ? 1 : 0;
    } else if (link->m_name != kHandlerLink && link->m_name != kEProtocal && link->m_name != kSProtocal) {
        LogTo(link, 2, "The automatic protocal:%s is not support yet", link->m_name.GetString());
        return 0;
    }
    // The status path.
    uint8_t ready = 0, status = 0;
    // Reached by EProtocal, SProtocal and a HandlerLink whose version is above 1.0.
    const int r = link->GetICReadySiteWithICStatus(index, &ready, &status);
    if (r != 0) {
        LogTo(link, 2, "GetICReadySiteWithICStatus failed Ret=%d", r);
        return r;
    }
    // The status is handed out only with a ready site; otherwise the value read is dropped and
    // chipStatus stays 0xFF.
    if (ready == 1) {
        *chipStatus = status;
        *hasStatus = 1;
        return 1;
    }
    return 0;
}

AutomationPort MakeAutomationPort()
{
    AutomationPort port;
    port.create = &CreateAutomatic;
    port.setDoneSiteByAlias = &SetDoneSiteByAlias;
    port.removeReadyFlagByAlias = &RemoveReadyFlagByAlias;
    port.queryICReadySite = &QueryICReadySite;
    return port;
}
