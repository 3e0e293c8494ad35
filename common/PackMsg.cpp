/*
 * Moves one frame between a record and a byte stream, the record owning a heap copy of the data.
 * Build fills a record, and SerialIn stamps the sum and appends it all; SerialOut replaces the
 * record by the next frame of a stream. Both directions rely on ComputeSum, and each refill starts
 * with Clear so that the old block is freed.
 */
#include "PackMsg.h"

#include <cstring>
#include <new>

void PackMsg::Clear()
{
    delete[] m_data;
    m_data = nullptr;
    m_tag[0] = m_tag[1] = 0;
    m_command = m_length = m_sum = 0;
}

int PackMsg::Build(uint8_t command, uint8_t length, const void* data)
{
    // The old block is freed before the copy, so data must not point into this record's own
    // m_data.
    Clear();
    if (length > 0) {
        if (!data) return -1;
        m_data = new (std::nothrow) uint8_t[length];
        if (!m_data) return -1;
        std::memcpy(m_data, data, length);
    }
    m_tag[0] = 'S';
    m_tag[1] = 'A';
    m_command = command;
    m_length = length;
    return 0;
}

uint8_t PackMsg::ComputeSum() const
{
    // Only the low 8 bits survive: command 1 with data FF 10 gives 53+41+01+02+FF+10 = 1A6 hex, so
    // A6.
    unsigned sum = unsigned(m_tag[0]) + m_tag[1] + m_command + m_length;
    for (unsigned i = 0; m_data && i < m_length; ++i) sum += m_data[i];
    return uint8_t(sum);
}

int PackMsg::SerialIn(CSerial& stream)
{
    if (m_length > 0 && !m_data) return -1;
    m_sum = ComputeSum();
    try {
        stream << m_tag[0] << m_tag[1] << m_command << m_length;
        if (m_length > 0) stream.SerialInBuff(m_length, m_data);
        stream << m_sum;
    } catch (const CQJException&) {
        return -1;
    }
    return 0;
}

int PackMsg::SerialOut(CSerial& stream)
{
    Clear();
    // Five bytes at least, and the whole announced frame: checked before any
    // read so that a short frame is refused without a logged read failure.
    const uint8_t* p = stream.GetData();
    // p[3] is the length byte: a length of 3 needs 8 bytes in the stream.
    if (stream.GetLength() < 5 || !p || stream.GetLength() < 5u + p[3]) return -1;
    try {
        stream >> m_tag[0] >> m_tag[1] >> m_command >> m_length;
        if (m_length > 0) {
            m_data = new (std::nothrow) uint8_t[m_length];
            if (!m_data) {
                Clear();
                return -1;
            }
            stream.SerialOutBuff(m_length, m_data);
        }
        stream >> m_sum;
    } catch (const CQJException&) {
        Clear();
        return -1;
    }
    if (ComputeSum() != m_sum) {
        Clear();
        return -1;
    }
    return 0;
}
