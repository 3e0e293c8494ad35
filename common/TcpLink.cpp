/*
 * Ends a link's connection together with the TcpLink that holds it.
 */
#include "TcpLink.h"

TcpLink::~TcpLink()
{
    m_socket.Close();
}
