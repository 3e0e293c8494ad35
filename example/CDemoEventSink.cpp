/*
 * Passes a control's callback to the handler, with empty values in place of a null name or null
 * data.
 */
#include "CDemoEventSink.h"

void CDemoEventSink::ClientDoCmd(const char* strCmd, connector::QjVariant* pvarCmdData, long* pRespCode,
                                 connector::QjVariant*)
{
    static const connector::QjVariant empty;
    const long code = m_handler(m_server, strCmd ? strCmd : "", pvarCmdData ? *pvarCmdData : empty);
    if (pRespCode) *pRespCode = code;
}
