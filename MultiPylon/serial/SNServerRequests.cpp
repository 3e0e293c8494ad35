/*
 * Packs a data file's description and each programmed socket's record into flat byte payloads and
 * sends them through the shared CSNClientMng. For a socket, WriteDataToSNBuildFile drives the
 * chain: the builder appends the item, GetUpdateDBInfoJson turns its info into JSON, and
 * InsertRowPayload joins that to the two blocks. Without a connection the payload steps are
 * skipped, while the append to the local file still happens.
 */
#include "SNServerRequests.h"

#include "CBuildSNDataFile.h"
#include "CSNClientMng.h"
#include "SerialPorts.h"

#include "common/CSerial.h"
#include "project/CProjInfo.h"

#include <cjson/cJSON.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace {
void Append(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

// Low byte first whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
} // namespace

std::vector<uint8_t> CreateFilePayload(const uint8_t (&header)[256], const SNDataFileDesc& desc, const CString& info)
{
    // The members in their fixed order, each value escaped by the JSON writer.
    auto quoted = [](const CString& text) { return Json::valueToQuotedString(text.GetString()); };
    // Written by hand because a Json::Value object would sort its members by name and put AdpName
    // first.
    std::string json = "{\n   \"PathName\" : " + quoted(desc.PathName) + ",\n   \"ChipName\" : " +
                       quoted(desc.ChipName) + ",\n   \"AdpName\" : " + quoted(desc.AdpName) +
                       ",\n   \"CheckSum\" : " + quoted(desc.CheckSum) + ",\n   \"SNGen\" : " + quoted(desc.SNGen) +
                       "\n}\n";
    std::vector<uint8_t> out;
    Append(out, header, sizeof header);
    // This length is what separates the two texts, since neither is followed by a zero: with a
    // 120-byte description the info starts at 256 + 4 + 120 = 380 and runs to the payload's end.
    AppendU32(out, uint32_t(json.size()));
    Append(out, json.data(), json.size());
    Append(out, info.GetString(), size_t(info.GetLength()));
    return out;
}

int SendCreateFileCMDToServer(const uint8_t (&header)[256], const SNDataFileDesc& desc, const CString& info)
{
    CSNClientMng& client = CSNClientMng::GetInstance();
    if (!client.IsConnected()) return 0;
    return client.SendCreateFile(CreateFilePayload(header, desc, info));
}

int GetUpdateDBInfoJson(CProjInfo& project, CString& out, int socket, const CString& device, const SNTableRecord& r)
{
    // cJSON keeps the members in the order they are added; unsigned values
    // go in as their exact decimal text (a double would round the 64-bit
    // location).
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_CreateObject(), &cJSON_Delete);
    if (!root) return -3;
    cJSON* o = root.get();
    // As a double, 9007199254740993 (2^53 + 1) would come out as 9007199254740992. cJSON
    // duplicates the raw text, so the local string may go out of scope.
    auto raw = [o](const char* key, uint64_t v) {
        const std::string digits = std::to_string(v);
        return cJSON_AddRawToObject(o, key, digits.c_str()) != nullptr;
    };
    auto number = [o](const char* key, int32_t v) { return cJSON_AddNumberToObject(o, key, v) != nullptr; };
    auto text = [o](const char* key, const CString& v) { return cJSON_AddStringToObject(o, key, v.GetString()) != nullptr; };
    bool ok = raw("ProgramIndex", r.ProgramIndex) && raw("SNT", r.SNT);
    project.PrintLog(1, "snt =%u", r.SNT);
    ok = ok && raw("SNLocation", r.SNLocation) && raw("SNLen", r.SNLen) && text("UID", r.UID) &&
         number("ProgramStatus", r.ProgramStatus) && text("ProgramStart", r.ProgramStart) &&
         text("ProgramEnd", r.ProgramEnd) && number("VerifyStatus", r.VerifyStatus) &&
         text("VerifyStart", r.VerifyStart) && text("VerifyEnd", r.VerifyEnd) &&
         number("VerifyPassCnt", r.VerifyPassCnt) && number("VerifyFailCnt", r.VerifyFailCnt) &&
         number("SocketIndex", socket) && text("Cur_Dev", device);
    if (!ok) return -3;
    // The text comes from cJSON's allocator and must go back through cJSON_free. Assigning out
    // only after this succeeds leaves it unchanged on every -3.
    std::unique_ptr<char, void (*)(void*)> printed(cJSON_Print(o), &cJSON_free);
    if (!printed) return -3;
    out = printed.get();
    project.PrintLog(1, "strJsonUpdataDBInfo =%s", out.GetString());
    return 0;
}

std::vector<uint8_t> InsertRowPayload(const SNDataItem& item, const CString& json)
{
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(item.block1.size()));
    AppendU32(out, uint32_t(item.block2.size()));
    Append(out, item.block1.data(), item.block1.size());
    Append(out, item.block2.data(), item.block2.size());
    // The row JSON has no length field; the extra byte takes in its terminating zero. With blocks
    // of 100 and 0 bytes it starts at 8 + 100 = 108.
    Append(out, json.GetString(), size_t(json.GetLength()) + 1);
    return out;
}

int WriteDataToSNBuildFile(CProjInfo& project, int socket, const CString& device, SNDataItem item)
{
    CBuildSNDataFile* builder = ProjectSNDataFile(project);
    if (!builder) return 0;
    // Must come before the row JSON is made: BuildSNData fills in fields of item.info, such as the
    // SNT checksum, that the row carries. The item is a by-value copy, so the caller's own stays
    // unfilled.
    const int ret = builder->BuildSNData(item);
    CSNClientMng& client = CSNClientMng::GetInstance();
    CString json;
    if (client.IsConnected() && GetUpdateDBInfoJson(project, json, socket, device, item.info) == 0) {
        const std::vector<uint8_t> payload = InsertRowPayload(item, json);
        project.PrintLog(1, "WriteDataToSNBuildFile,size=%d", int(payload.size()));
        client.SendInsertDB(payload);
    }
    project.PrintLog(0, "build sn data file,  ret =%d", ret);
    return ret;
}
