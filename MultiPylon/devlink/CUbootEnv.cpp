/*
 * Reads and writes a named text variable on the programmer by serializing it into a custom
 * command. A write is that one command; a read also registers a temporary handler for the read
 * tag, runs the command and then takes the text which the handler stored in the object. m_lock
 * guards that text and the flag saying it arrived.
 */
#include "CUbootEnv.h"
#include "common/ReturnCodes.h"
#include "CPylonDev.h"
#include "CmdExchange.h"
#include "SITEINFO.h"
#include "common/CQJException.h"
#include "common/CSerial.h"

#include <cstring>
#include <string>

CUbootEnv::~CUbootEnv()
{
    // m_registeredOn is set only during a read; without it the site's current link is checked. The
    // handler goes only if its context is this object, so another object's registration for the
    // same tag survives.
    LinkRef link = m_registeredOn.lock();
    if (!link) link = Link();
    CustomTagEntry entry{};
    if (link && link->FindCustomTag(TAG_ENV_READ, &entry) && entry.context == this)
        link->RemoveCustomTag(TAG_ENV_READ);
}

LinkRef CUbootEnv::Link() const
{
    return m_site ? m_site->Link() : nullptr;
}

int CUbootEnv::WriteEnvName(const CString& name, const CString& value)
{
    const LinkRef link = Link();
    if (!link) return rcode::maint::kEnvNoLink;
    CSerial stream;
    try {
        stream << name << value;
    } catch (const CQJException&) {
        return rcode::kFailed;
    }
    return CustomDoCmd(link.get(), TAG_ENV_WRITE, stream.GetData(), stream.GetLength());
}

int CUbootEnv::ReadEnvName(const CString& name, CString& value)
{
    const LinkRef link = Link();
    if (!link) return rcode::maint::kEnvNoLink;
    CSerial stream;
    try {
        stream << name;
    } catch (const CQJException&) {
        return rcode::kFailed;
    }
    {
        std::lock_guard<std::mutex> l(m_lock);
        // Cleared before the handler is registered, so that the text of an earlier read cannot
        // pass for this one's answer.
        m_value = CString();
        m_received = false;
    }
    RegisterCustomTagHandler(link.get(), TAG_ENV_READ, this, &CUbootEnv::OnEnvNameReply);
    m_registeredOn = link;
    int ret = CustomDoCmd(link.get(), TAG_ENV_READ, stream.GetData(), stream.GetLength());
    link->RemoveCustomTag(TAG_ENV_READ);
    m_registeredOn.reset();
    std::lock_guard<std::mutex> l(m_lock);
    if (ret == 0 && !m_received) ret = rcode::maint::kEnvNoValue;
    if (ret == 0) value = m_value;
    return ret;
}

int32_t CUbootEnv::OnEnvNameReply(CPylonDev*, void* context, uint32_t tag, uint32_t length, const uint8_t* data)
{
    if (tag != TAG_ENV_READ) return rcode::kFailed;
    auto* self = static_cast<CUbootEnv*>(context);
    if (!self) return rcode::kFailed;
    // The text ends at its zero byte or at the end of the data, whichever
    // comes first.
    const char* text = reinterpret_cast<const char*>(data);
    const size_t n = data ? strnlen(text, length) : 0;
    std::lock_guard<std::mutex> l(self->m_lock);
    self->m_value = CString(std::string(text ? text : "", n));
    self->m_received = true;
    return rcode::kOk;
}
