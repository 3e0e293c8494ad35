#include "CProjDataMultiBuffer.h"

#include <cstring>

uint64_t CProjDataMultiBuffer::Read(uint64_t address, void* data, uint64_t length)
{
    if (!data || length == 0) return 0;
    std::memset(data, m_eraseValue, size_t(length));
    std::lock_guard<std::mutex> l(m_mx);
    if (address >= m_size) return 0;
    const uint64_t n = length > m_size - address ? m_size - address : length;
    uint8_t* out = static_cast<uint8_t*>(data);
    for (uint64_t done = 0; done < n;) {
        const uint64_t at = address + done;
        const uint64_t in = at % kPage;
        const uint64_t piece = (kPage - in) < (n - done) ? kPage - in : n - done;
        auto it = m_pages.find(at / kPage);
        if (it != m_pages.end()) std::memcpy(out + done, it->second.get() + in, size_t(piece));
        done += piece;
    }
    return n;
}

uint64_t CProjDataMultiBuffer::Write(uint64_t address, const void* data, uint64_t length)
{
    if (!data || length == 0) return 0;
    std::lock_guard<std::mutex> l(m_mx);
    if (address >= m_size) return 0;
    const uint64_t n = length > m_size - address ? m_size - address : length;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (uint64_t done = 0; done < n;) {
        const uint64_t at = address + done;
        const uint64_t off = at % kPage;
        const uint64_t piece = (kPage - off) < (n - done) ? kPage - off : n - done;
        auto& page = m_pages[at / kPage];
        if (!page) {
            page.reset(new uint8_t[kPage]);
            std::memset(page.get(), m_eraseValue, kPage);
        }
        std::memcpy(page.get() + off, in + done, size_t(piece));
        done += piece;
    }
    return n;
}

int CProjDataMultiBuffer::InitBuffer(uint64_t size, uint32_t)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_pages.clear();
    m_size = size;
    return 0;
}

int CProjDataMultiBuffer::GetBufferInfoList(std::list<BufferInfoExt>* list)
{
    if (list && m_size) list->push_back(BufferInfoExt{CString("Buffer"), 0, m_size - 1, m_eraseValue, {}});
    return 0;
}

int CProjDataMultiBuffer::GetRegionList(std::list<BufferInfo>* list)
{
    if (list && m_size) list->push_back(BufferInfo{CString("Buffer"), 0, m_size - 1});
    return 0;
}

void CProjDataMultiBuffer::LoadALVBuff(CSerial& stream)
{
    m_keptMap = CSerial();
    if (stream.GetLength()) m_keptMap.SerialInBuff(stream.GetLength(), stream.GetData());
}

void CProjDataMultiBuffer::Reset()
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_pages.clear();
        m_size = 0;
    }
    m_bufferMap.Empty();
    m_bufferDescText.Empty();
    m_importFileName.Empty();
    m_importedFilesText.Empty();
    m_keptMap = CSerial();
}
