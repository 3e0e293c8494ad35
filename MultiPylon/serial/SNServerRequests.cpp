#include "SNServerRequests.h"

#include "CBuildSNDataFile.h"
#include "CSNClientMng.h"
#include "SerialPorts.h"

#include "common/CSerial.h"
#include "project/CProjInfo.h"

#include <json/json.h>

namespace {
void Append(std::vector<uint8_t>& out, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
} // namespace

std::vector<uint8_t> CreateFilePayload(const uint8_t (&header)[256], const SNDataFileDesc& desc, const CString& info)
{
    // The members in their fixed order, each value escaped by the JSON writer.
    auto quoted = [](const CString& text) { return Json::valueToQuotedString(text.GetString()); };
    std::string json = "{\n   \"PathName\" : " + quoted(desc.PathName) + ",\n   \"ChipName\" : " +
                       quoted(desc.ChipName) + ",\n   \"AdpName\" : " + quoted(desc.AdpName) +
                       ",\n   \"CheckSum\" : " + quoted(desc.CheckSum) + ",\n   \"SNGen\" : " + quoted(desc.SNGen) +
                       "\n}\n";
    std::vector<uint8_t> out;
    Append(out, header, sizeof header);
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

std::vector<uint8_t> InsertRowPayload(int socket, const CString& device, const SNDataItem& item)
{
    const SNTableRecord& r = item.info;
    Json::Value row(Json::objectValue);
    row["ProgramIndex"] = r.ProgramIndex;
    row["SNT"] = r.SNT;
    row["SNLocation"] = Json::UInt64(r.SNLocation);
    row["SNLen"] = r.SNLen;
    row["UID"] = r.UID.GetString();
    row["ProgramStatus"] = r.ProgramStatus;
    row["ProgramStart"] = r.ProgramStart.GetString();
    row["ProgramEnd"] = r.ProgramEnd.GetString();
    row["VerifyStatus"] = r.VerifyStatus;
    row["VerifyStart"] = r.VerifyStart.GetString();
    row["VerifyEnd"] = r.VerifyEnd.GetString();
    row["VerifyPassCnt"] = r.VerifyPassCnt;
    row["VerifyFailCnt"] = r.VerifyFailCnt;
    row["SocketIndex"] = socket;
    row["Cur_Dev"] = device.GetString();
    const std::string json = Json::StyledWriter().write(row);
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(item.block1.size()));
    AppendU32(out, uint32_t(item.block2.size()));
    Append(out, item.block1.data(), item.block1.size());
    Append(out, item.block2.data(), item.block2.size());
    Append(out, json.c_str(), json.size() + 1);
    return out;
}

int WriteDataToSNBuildFile(CProjInfo& project, int socket, const CString& device, SNDataItem item)
{
    CBuildSNDataFile* builder = ProjectSNDataFile(project);
    if (!builder) return 0;
    int ret = builder->BuildSNData(item);
    CSNClientMng& client = CSNClientMng::GetInstance();
    if (client.IsConnected()) {
        std::vector<uint8_t> payload = InsertRowPayload(socket, device, item);
        builder->PrintLog(0, "WriteDataToSNBuildFile,size=%d", int(payload.size()));
        client.SendInsertDB(payload);
    }
    builder->PrintLog(0, "build sn data file,  ret =%d", ret);
    return ret;
}
