/*
 * Moves whole frames over a socket: the receiver takes the frame's length from its header, and the
 * sender serialises a PackTransData and counts a short send as failure.
 */
#include "SNFrameIO.h"

#include "CNetSocket.h"
#include "CSerial.h"

int RecvSNFrame(CNetSocket& socket, uint8_t* buffer)
{
    if (!socket.IsOpen() || !buffer) {
        CString e;
        e.Format("NET ParamterError m_sock=0x%X,bytes=%d", unsigned(-1), int(kSNFrameMax));
        socket.SetError(e);
        return SN_RECV_ERROR;
    }
    uint32_t expected = kSNFrameOverhead;
    uint32_t got = 0;
    // Asks only for the bytes still due, so nothing of the next frame is consumed.
    while (got < expected) {
        int n = socket.Receive(buffer + got, int(expected - got));
        if (n <= 0) return n == 0 ? SN_RECV_CLOSED : SN_RECV_ERROR;
        got += uint32_t(n);
        if (got >= 7) {
            // The payload size is little-endian: 00 01 00 00 means 256, plus the overhead. In 64
            // bits a size near 2^32 cannot wrap and pass the limit below.
            uint64_t size = uint64_t(uint32_t(buffer[3]) | uint32_t(buffer[4]) << 8 | uint32_t(buffer[5]) << 16 |
                                     uint32_t(buffer[6]) << 24) +
                            kSNFrameOverhead;
            // Checked before more bytes are read, so the writes stay within kSNFrameMax.
            if (size > kSNFrameMax) {
                CString e;
                e.Format("NET GetPack Error Size=%llu,but the buffer size Max is=%d", (unsigned long long)size,
                         int(kSNFrameMax));
                socket.SetError(e);
                return SN_RECV_OVERSIZE;
            }
            expected = uint32_t(size);
        }
    }
    return int(got);
}

int SendSNFrame(CNetSocket& socket, uint16_t tag, uint8_t pdu, const void* data, uint32_t length)
{
    if (length > kSNPayloadMax) {
        CString e;
        e.Format("Send Data Fail, payload of %u bytes exceeds %u", length, kSNPayloadMax);
        socket.SetError(e);
        return -1;
    }
    PackTransData frame;
    if (!frame.Set(tag, pdu, data, length)) return -1;
    CSerial stream;
    if (!frame.Serial(stream)) return -1;
    int n = socket.Send(stream.GetData(), int(stream.GetLength()));
    return n == int(stream.GetLength()) ? 0 : -1;
}
