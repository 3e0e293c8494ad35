/*
 * Sends named messages to a programmer and handles what it sends back until one message ends the
 * exchange. The public commands build a request and pass it to Exchange, which writes it and lets
 * Replies read message after message into the shared buffer m_rx. Handle decodes each one:
 * information blocks go to m_results, log lines and errors to m_console, and SetResult supplies
 * the return value. Local failures return -1. DownloadProject writes its data chunks itself but
 * still waits for the answer to each before sending the next.
 */
#include "CNetProgCmd.h"

#include "CSNConfig.h"
#include "NetProgMessage.h"
#include "common/CSerial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace {
// 4u << 20 is 4 MiB, the most that Replies asks for in one read.
constexpr uint32_t kReadStep = 4u << 20;
// The text of a text payload: up to its first zero, never beyond it.
size_t TextLength(const uint8_t* p, uint32_t size) { return p ? strnlen(reinterpret_cast<const char*>(p), size) : 0; }
} // namespace

int CNetProgCmd::Exchange(const std::vector<uint8_t>& request)
{
    uint32_t done = 0;
    if (request.empty() || !m_dev.Write(request.data(), uint32_t(request.size()), &done)) return -1;
    return Replies();
}

// Loops because the programmer may send any number of progress, log and information messages
// before the one that ends the exchange.
int CNetProgCmd::Replies()
{
    uint32_t done = 0;
    for (;;) {
        uint8_t header[kNetMsgHeaderSize];
        if (!m_dev.Read(header, kNetMsgHeaderSize, &done)) {
            m_console.Print(2, "读取通信包头部错误\r\n");
            return -1;
        }
        std::string name;
        uint32_t size = 0;
        ParseNetHeader(header, name, size);
        if (size > 0) {
            // The buffer grows with the bytes that arrive, so that a size
            // the programmer does not send costs nothing.
            for (uint32_t got = 0; got < size;) {
                // A payload of 10 MiB is read in steps of 4, 4 and 2 MiB.
                const uint32_t n = std::min(size - got, kReadStep);
                try {
                    // An announced size above the limit is thrown as bad_alloc so that it shares
                    // the message below. This happens on the first pass, before the buffer grows.
                    if (size > kNetMsgMaxPayload) throw std::bad_alloc();
                    // The buffer never shrinks, so bytes of an earlier message may lie behind the
                    // current payload; Handle must keep to the size it is given.
                    if (m_rx.size() < size_t(got) + n) m_rx.resize(size_t(got) + n);
                } catch (const std::bad_alloc&) {
                    m_console.Print(2, "分配内存出错，Size=%d\r\n", int(kNetMsgHeaderSize + size));
                    return -1;
                }
                if (!m_dev.Read(m_rx.data() + got, n, &done)) {
                    m_console.Print(2, "读取通信包数据错误\r\n");
                    return -1;
                }
                // Advances by the full step, so this relies on Read giving all n bytes or failing.
                got += n;
            }
        }
        int result = -1;
        if (Handle(name, size ? m_rx.data() : nullptr, size, result)) return result;
    }
}

// Returns true when the exchange is over, with its outcome in result, and false when Replies
// should wait for another message. Anything thrown while decoding ends the exchange with -1. The
// payload lies in m_rx and is valid only until the next message is read.
bool CNetProgCmd::Handle(const std::string& name, const uint8_t* payload, uint32_t size, int& result)
{
    CSerial in;
    if (size) in.SerialInBuff(size, payload);
    try {
        if (name == "SetResult") {
            uint32_t v = 0;
            in >> v;
            result = int(v);
            return true;
        }
        // Progress is dropped, but it has to be recognised here, or it would end the exchange as
        // an unsupported command.
        if (name == "SetProgress") return false;
        if (name == "SetLogMsg") {
            uint32_t level = 0;
            in >> level;
            const uint8_t* text = in.GetData();
            // The copy supplies the closing zero that the payload may lack, and "%s" keeps percent
            // signs in the text from being taken as formats.
            m_console.Print(int(level), "%s\r\n",
                            std::string(reinterpret_cast<const char*>(text), TextLength(text, in.GetLength())).c_str());
            return false;
        }
        const char* block = name == "ProgrammerInfo" ? "[ProgrammerInfo]\r\n"
                            : name == "ProjectInfo"  ? "[ProjectInfo]\r\n"
                            : name == "FileList"     ? "[FileList]\r\n"
                                                     : nullptr;
        if (block) {
            m_results.Print(0, "%s", block);
            m_results.PrintText(0, reinterpret_cast<const char*>(payload), TextLength(payload, size));
            m_results.Print(0, "\r\n");
            return false;
        }
        if (name == "AdapterEn") {
            uint32_t mask = 0;
            in >> mask;
            m_results.Print(0, "[AdapterInfo]\r\n");
            m_results.Print(0, "{\r\n");
            m_results.Print(0, "\"AdapterEn\":\"%02X\"", mask);
            m_results.Print(0, "\r\n}\r\n");
            return false;
        }
        // The count is widened to 64 bits before it is multiplied: 0x40000001 times 4 would wrap
        // to 4 in 32 bits and pass the length check.
        if (name == "JobResult") {
            uint32_t n = 0;
            in >> n;
            // A count beyond the payload is refused before anything is printed.
            if (uint64_t(n) * 4 > in.GetLength()) throw std::length_error("JobResult");
            m_results.Print(0, "[JobResult]\r\n");
            m_results.Print(0, "{\r\n");
            m_results.Print(0, "\"SKTCnt\":\"%d\",\r\n", int(n));
            m_results.Print(0, "\"SKTResult\":[\r\n");
            // Sockets are numbered from 1. The comma goes behind every entry but the last, so two
            // results give one comma and the list stays valid JSON.
            for (uint32_t k = 1; k <= n; ++k) {
                uint32_t r = 0;
                in >> r;
                m_results.Print(0, "{\"SKT\":\"%d\",\"Result\":\"0x%04X\"}%s", int(k), r, k < n ? ",\r\n" : "\r\n");
            }
            m_results.Print(0, "]\r\n");
            m_results.Print(0, "}\r\n");
            m_results.Print(0, "\r\n");
            return false;
        }
    } catch (...) {
        m_console.Print(2, "编程器消息%s数据不完整,数据大小:%d Bytes\r\n", name.c_str(), int(size));
        result = -1;
        return true;
    }
    // An unknown message ends the exchange with -1; nothing is sent back to the programmer.
    m_console.Print(2, "编程器请求执行的命令:%s还未支持,数据大小:%d Bytes\r\n", name.c_str(), int(size));
    result = -1;
    return true;
}

// Sends a message with a name and no payload.
int CNetProgCmd::Simple(const char* name) { return Exchange(BuildNetMessage(name, nullptr, 0)); }

int CNetProgCmd::GetProgrammerInfo() { return Simple("GetProgrammerInfo"); }
int CNetProgCmd::GetProjectInfo() { return Simple("GetProjectInfo"); }
int CNetProgCmd::GetAdapterEn() { return Simple("GetAdapterEn"); }
int CNetProgCmd::GetFileList() { return Simple("GetFileList"); }
int CNetProgCmd::DeleteAllFiles() { return Simple("DeleteAllFiles"); }

int CNetProgCmd::WithName(const char* request, const std::string& name)
{
    // The added 1 sends the closing zero as well: "a.bin" makes a payload of 6 bytes.
    return Exchange(BuildNetMessage(request, name.c_str(), uint32_t(name.size() + 1)));
}

int CNetProgCmd::DeleteFile(const std::string& name) { return WithName("DeleteFile", name); }
int CNetProgCmd::LoadProject(const std::string& name) { return WithName("LoadProject", name); }

int CNetProgCmd::SetAdapterEn(const std::string& mask)
{
    // Accepts "0x" with one to eight digits, so the value always fits into 32 bits; anything else
    // returns -1 with nothing sent.
    if (mask.size() < 3 || mask.size() > 10 || mask[0] != '0' || mask[1] != 'x') return -1;
    uint32_t value = 0;
    for (size_t i = 2; i < mask.size(); ++i) {
        const char c = mask[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        // Each digit moves the earlier ones up by four bits: "0x1F" gives 1, then 16 + 15 = 31.
        // The payload is sent lowest byte first, here 1F 00 00 00.
        value = value << 4 | uint32_t(d);
    }
    uint8_t payload[4];
    for (int i = 0; i < 4; ++i) payload[i] = uint8_t(value >> (8 * i));
    return Exchange(BuildNetMessage("SetAdapterEn", payload, 4));
}

int CNetProgCmd::EnableSN(const std::string& enable)
{
    // Any text other than "1" switches it off.
    const uint8_t on = enable == "1" ? 1 : 0;
    return Exchange(BuildNetMessage("EnableSN", &on, 1));
}

int CNetProgCmd::DoJob(const std::string& job)
{
    // The name has to leave room for a closing zero in its field, and a zero inside it would cut
    // it short for the receiver.
    if (job.size() >= kNetMsgNameSize || job.find('\0') != std::string::npos) {
        m_console.Print(2, "DoJob命令名称超过31个字符:%s\r\n", job.c_str());
        return -1;
    }
    char payload[kNetMsgNameSize] = {};
    std::memcpy(payload, job.data(), job.size());
    // The whole field is sent, padded with zeros, whatever the length of the name.
    return Exchange(BuildNetMessage("DoJob", payload, kNetMsgNameSize));
}

int CNetProgCmd::SetSN(const std::string& configPath)
{
    m_console.Print(0, "解析序列号配置文件:%s\r\n", configPath.c_str());
    CSNConfig cfg(m_console);
    const int parsed = cfg.ParseFile(configPath);
    m_console.Print(0, "序列号配置文件解析结果:%d\r\n", parsed);
    if (parsed != 0) {
        m_console.Print(2, "ParserSN失败, RetCode:%d\r\n", parsed);
        return -1;
    }
    const std::vector<uint8_t> payload = cfg.BuildPayload();
    // An empty payload is treated as a failed allocation, so no SetSN is sent for it.
    if (payload.empty()) {
        m_console.Print(0, "GetSNData分配内存失败,Size:%d\r\n", int(cfg.PayloadLength()));
        return -1;
    }
    std::vector<uint8_t> request;
    try {
        request = BuildNetMessage("SetSN", payload.data(), uint32_t(payload.size()));
    } catch (const std::bad_alloc&) {
        m_console.Print(2, "DoSetSN分配内存失败,Size:%d\r\n", int(kNetMsgHeaderSize + payload.size()));
        return -1;
    }
    m_console.Print(0, "开始执行SetSN命令\r\n");
    return Exchange(request);
}

int CNetProgCmd::DownloadProject(const std::string& sdName, const std::string& pcPath)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pcPath.c_str(), "rb"), &std::fclose);
    if (!file) {
        m_console.Print(2, "打开工程文件失败,%s\r\n", pcPath.c_str());
        return -1;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    // The position at the end gives the file size; the file must then be wound back, or the first
    // chunk would read nothing.
    const long total = std::ftell(file.get());
    if (total < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        m_console.Print(2, "读取工程文件数据出错");
        return -1;
    }
    // Two buffers, each with room for the message header in front: the next
    // chunk is read from the file while the programmer takes the one sent.
    std::vector<uint8_t> msg, next;
    try {
        msg.resize(kNetMsgHeaderSize + kNetWriteChunk);
        next.resize(kNetMsgHeaderSize + kNetWriteChunk);
    } catch (const std::bad_alloc&) {
        m_console.Print(2, "下载工程文件时分配内存失败");
        return -1;
    }
    // Reads n bytes behind the header space and then fills in the header, so one write can send
    // both without copying. False means the file gave fewer bytes than its size promised.
    auto readChunk = [&file](std::vector<uint8_t>& into, uint32_t n) {
        if (std::fread(into.data() + kNetMsgHeaderSize, 1, n, file.get()) != n) return false;
        std::memset(into.data(), 0, kNetMsgHeaderSize);
        // Copies the nine letters; the memset before has already supplied the closing zero.
        std::memcpy(into.data(), "WriteData", 9);
        for (int i = 0; i < 4; ++i) into[kNetMsgNameSize + i] = uint8_t(n >> (8 * i));
        return true;
    };
    // Mode 1, then the card name with its zero.
    std::vector<uint8_t> open(sdName.size() + 2, 0);
    // For "a.bin" the payload has 7 bytes: the mode, five letters and the zero.
    open[0] = 1;
    std::memcpy(open.data() + 1, sdName.data(), sdName.size());
    int ret = Exchange(BuildNetMessage("OpenFile", open.data(), uint32_t(open.size())));
    if (ret != 0) {
        // CloseFile is sent even though the open failed; its answer is dropped, and the caller
        // gets the result of OpenFile.
        Simple("CloseFile");
        return ret;
    }
    uint64_t left = uint64_t(total);
    // An empty file leaves n at 0 and skips the loop, so only OpenFile and CloseFile are sent.
    uint32_t n = uint32_t(std::min<uint64_t>(left, kNetWriteChunk));
    if (left > 0 && !readChunk(msg, n)) {
        m_console.Print(2, "读取工程文件数据出错");
        return -1;
    }
    while (left > 0) {
        uint32_t done = 0;
        const bool written = m_dev.Write(msg.data(), kNetMsgHeaderSize + n, &done);
        // Taken off before the next size is worked out. A file of two and a half chunks is sent as
        // one, one and a half; after that following is 0 and the loop ends.
        left -= n;
        const uint32_t following = uint32_t(std::min<uint64_t>(left, kNetWriteChunk));
        const bool read = !written || left == 0 || readChunk(next, following);
        // The answer to the chunk sent comes first, whatever the read gave.
        ret = written ? Replies() : -1;
        if (ret != 0) {
            m_console.Print(2, "工程文件数据写入出错");
            return ret;
        }
        if (!read) {
            m_console.Print(2, "读取工程文件数据出错");
            return -1;
        }
        // Swapping exchanges the buffers without copying their data. n has to change together with
        // them, as it is the payload size of the chunk now in msg.
        msg.swap(next);
        n = following;
    }
    return Simple("CloseFile");
}
