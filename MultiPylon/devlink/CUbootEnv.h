// One named variable of a programmer's boot-loader environment, read and
// written with custom commands over the site's link.
#pragma once

#include "SITEINFO.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <memory>
#include <mutex>


enum : uint32_t {
    TAG_ENV_READ = 0x20000008,
    TAG_ENV_WRITE = 0x20000009,
};

class CUbootEnv {
public:
    explicit CUbootEnv(SITEINFO* site) : m_site(site) {}
    // Takes its reply handler off the link, so that a late answer never
    // reaches a freed object.
    virtual ~CUbootEnv();
    CUbootEnv(const CUbootEnv&) = delete;
    CUbootEnv& operator=(const CUbootEnv&) = delete;

    // The command's result; -1 when there is no site or the site no link.
    int WriteEnvName(const CString& name, const CString& value);
    // The command's result, -1 without site or link, -1 as well when the
    // programmer answered 0 without sending the value. On 0 value receives
    // the text the programmer sent.
    int ReadEnvName(const CString& name, CString& value);

    // Handler of tag 0x20000008: stores the text in the CUbootEnv that is the
    // context. 0, or -1 for any other tag.
    static int32_t OnEnvNameReply(CPylonDev* link, void* context, uint32_t tag, uint32_t length,
                                  const uint8_t* data);

private:
    LinkRef Link() const;

    SITEINFO* m_site;
    std::mutex m_lock;        // the reply arrives on the exchange's thread
    CString m_value;
    bool m_received = false;
    std::weak_ptr<CPylonDev> m_registeredOn;  // the link of a read under way
};
