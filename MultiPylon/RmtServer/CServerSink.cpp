/*
 * Hands the reports of the programmer link and the log to the application object, adapting the
 * arguments where the two sides differ. Nothing is stored or queued, so each call runs on the
 * caller's thread.
 */
#include "CServerSink.h"

#include "CIceServerApp.h"

#include <cstdlib>

int CServerSink::GetClientCharCode() { return m_app.m_nCharCode; }

void CServerSink::SetProgress(const CString& target, uint32_t current, uint32_t total)
{
    m_app.SetProgress(target, current, total);
}

void CServerSink::SetStatus(const CString& siteSN, uint32_t mask, uint32_t socketCount)
{
    // The socket count comes first and the mask last here, the reverse of this method's own order.
    m_app.SetStatus(socketCount, siteSN, mask);
}

void CServerSink::StatusChange(const CString& siteSN, const uint8_t* data, uint32_t length)
{
    m_app.StatusChange(siteSN, data, length);
}

int CServerSink::UIDFetched(const CString& record) { return m_app.UIDFetched(record); }

int CServerSink::DoCustom(const CString& siteSN, uint32_t tag, const uint8_t* data, uint32_t length,
                          std::vector<uint8_t>* reply)
{
    // The returned buffer belongs to this method, which copies it into reply and frees it; reply
    // stays untouched when no buffer comes back.
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    // The link drops what the client returns when it asks for nothing.
    int rc = m_app.DoCustom(siteSN, tag, data, length, &out, &outLength);
    if (reply && out) reply->assign(out, out + outLength);
    std::free(out);
    return rc;
}

void CServerSink::Output(const char* target, int level, const char* text) { m_app.OutputText(target, level, text); }

void CServerSink::SetProgress(const char* target, uint32_t current, uint32_t total)
{
    m_app.SetProgress(CString(target), current, total);
}
