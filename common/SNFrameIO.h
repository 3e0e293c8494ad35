// Sending and receiving whole serial-number protocol frames (PackTransData)
// on a connected socket. Both ends of the protocol use these.
#pragma once

#include "PackTransData.h"

#include <cstdint>

class CNetSocket;

enum : int {
    SN_RECV_CLOSED = 0,      // the peer closed the connection
    SN_RECV_ERROR = -1,      // socket error or socket not open
    SN_RECV_OVERSIZE = -2,   // the frame announces more than kSNFrameMax bytes
};

// Receives one frame into buffer (kSNFrameMax bytes), however many receives
// it takes: the frame's byte count, or one of the codes above with the
// reason as the socket's last error. After SN_RECV_OVERSIZE the stream is
// out of step and the connection must end.
int RecvSNFrame(CNetSocket& socket, uint8_t* buffer);

// Builds a frame and sends all of it: 0, or -1 (reason as the socket's last
// error, or a payload above kSNPayloadMax).
int SendSNFrame(CNetSocket& socket, uint16_t tag, uint8_t pdu, const void* data, uint32_t length);
