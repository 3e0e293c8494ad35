/*
 * Turns fixed-layout request records into calls of the MES web service and writes the reply back
 * into the caller's buffers. Load has to run first, because CheckInput refuses a call while the
 * URL or the computer name is empty. Both calls then take the same path: ReadInput cuts the
 * fields, CheckInput logs and tests them, and CallService posts them and strips the reply's mark.
 * They return 1 on success and 0 on failure, with a text in the error buffer unless a pointer was
 * null.
 */
#include "CPelkorLink.h"

#include "CSoapClient.h"
#include "common/platform/IniFile.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* const kNetworkError = "调用WEB SERVICE失败，网络可能异常";

// strnlen stops at the field's end, so a text that fills its field needs no closing zero.
std::string FieldText(const char* p, size_t size) { return std::string(p, strnlen(p, size)); }

// Writes neither a closing zero nor padding, so a shorter text ends properly only in an output
// buffer the caller has cleared.
void Place(char* out, const std::string& text, size_t size) { std::memcpy(out, text.data(), std::min(text.size(), size)); }

} // namespace

void CPelkorLink::Load(const std::string& folder, const std::string& computerName)
{
    // Kept even when there is no folder, because it does not depend on the settings.
    m_computer = computerName.substr(0, 259);
    if (folder.empty()) return;
    const std::string ini = folder + "/PelkorLink.ini";
    struct stat st {};
    if (::stat(ini.c_str(), &st) != 0) {
        // Without settings the always-logged lines go beside the library.
        m_log.Setup(folder, 0);
        return;
    }
    CIniFile file;
    file.Load(ini);
    m_url = file.Get("WebURL", "URL", "").substr(0, 259);
    m_nameSpace = file.Get("WebURL", "NameSpace", m_nameSpace);
    // atoi gives 0 for text that is not a number, which leaves just the always-logged lines.
    const int level = std::atoi(file.Get("Log", "level", "0").c_str());
    const std::string logDir = folder + "/log";
    ::mkdir(logDir.c_str(), 0755);
    m_log.Setup(logDir, level);
}

void CPelkorLink::SetError(char* error, const std::string& text)
{
    // At most 255 bytes are copied, so the closing zero still falls inside the caller's 256.
    const size_t n = std::min(text.size(), kErrorSize - 1);
    std::memcpy(error, text.data(), n);
    error[n] = 0;
}

CPelkorLink::Fields CPelkorLink::ReadInput(const char* input, bool withResult)
{
    Fields f;
    f.sn = FieldText(input, 64);
    f.type = FieldText(input + 64, 36);
    f.op = FieldText(input + 100, 16);
    // Byte 116 is touched only for ReportResult; a GetRecord input may end after the operator
    // field.
    if (withResult) f.result = FieldText(input + 116, 1);
    return f;
}

bool CPelkorLink::CheckInput(const char* call, const Fields& f, bool withResult, char* error)
{
    // The request is logged before it is tested, so that a refused one can be seen in the log too.
    std::string line = std::string(call) + ":sSNorMoid=" + f.sn + ",sProgramTypeName=" + f.type +
                       ",sOperatorID=" + f.op;
    if (withResult) line += ",ResultCode=" + f.result;
    m_log.Write(line + ",sResourceName=" + m_computer);
    if (f.sn.empty() || f.type.empty() || f.op.empty() || (withResult && f.result.empty())) {
        m_log.Write(std::string("GETRECORD:传入参数存在空值"), true);
        SetError(error, "传入参数存在空值");
        return false;
    }
    if (m_computer.empty() || m_url.empty()) {
        m_log.Write("GETRECORD:系统获得机器名或读取WEB地址失败", true);
        SetError(error, "系统获得机器名或读取WEB地址失败");
        return false;
    }
    return true;
}

bool CPelkorLink::CallService(const char* method, const CSoapClient::Params& params, char* error, std::string& rest)
{
    std::string reply;
    const auto failure = CSoapClient::Call(m_url, m_nameSpace, method, params, reply);
    if (failure == CSoapClient::Failure::Connect) m_log.Write("连接WEBSERVICE FAILED", true);
    if (failure == CSoapClient::Failure::Send) m_log.Write("提交SOAP消息出错", true);
    // The cut counts the three characters of the mark, so at most 356 are left for the text.
    reply = reply.substr(0, 359);
    m_log.Write("strReruenValues:" + reply);
    // A reply this short cannot hold the mark. Failed connections and SOAP faults also end here,
    // since they leave the reply empty; that is why the two lines above just log.
    if (reply.size() < 3) {
        m_log.Write(std::string("GETRECORD: ") + kNetworkError, true);
        SetError(error, kNetworkError);
        return false;
    }
    if (reply.compare(0, 3, "[0]") != 0) {
        // The first three characters are dropped whatever they are: "[1]e" gives the error text
        // "e".
        SetError(error, reply.substr(3));
        m_log.Write(reply);
        return false;
    }
    rest = reply.substr(3);
    return true;
}

int CPelkorLink::GetRecord(const char* input, char* output, char* error)
{
    if (!input || !output || !error) {
        m_log.Write("传入参数指针为空", true);
        return 0;
    }
    const Fields f = ReadInput(input, false);
    if (!CheckInput("GETRECORD", f, false, error)) return 0;

    std::string rest;
    if (!CallService("GetProgramData",
                     {{"sSNorMoid", f.sn}, {"sProgramTypeName", f.type}, {"sOperatorID", f.op},
                      {"sResourceName", m_computer}},
                     error, rest))
        return 0;
    // One bar is required, the second is optional. For "a|1234ABCD|x" the project is "a" and the
    // remainder "1234ABCD|x"; its bar at 8 gives the product "x" and leaves the checksum
    // "1234ABCD". The product has to be taken before the resize cuts it off.
    const size_t bar = rest.find('|');
    if (bar == std::string::npos) {
        m_log.Write("GETRECORD: 调用WEB SERVIC返回数据错误，没有找到对应校验码信息");
        SetError(error, "返回数据错误，没有找到对应校验码信息");
        return 0;
    }
    m_log.Write("操作成功:");
    const std::string project = rest.substr(0, bar);
    std::string checksum = rest.substr(bar + 1), product;
    const size_t second = checksum.find('|');
    if (second != std::string::npos) {
        product = checksum.substr(second + 1);
        checksum.resize(second);
        m_log.Write("ProductInfo:" + product);
    }
    Place(output, project, 64);
    Place(output + 64, checksum, 8);
    Place(output + 72, product, kRecordReplySize - 72);
    m_log.Write("ProjectName:" + project + ",CheckSum:" + checksum);
    return 1;
}

int CPelkorLink::ReportResult(const char* input, char* error)
{
    if (!input || !error) {
        m_log.Write("传入参数指针为空", true);
        return 0;
    }
    const Fields f = ReadInput(input, true);
    if (!CheckInput("REPORTRESULT", f, true, error)) return 0;

    // Needed by CallService but not used: any text after the "[0]" is ignored here.
    std::string rest;
    if (!CallService("SubmitProgramData",
                     {{"sSNorMoid", f.sn}, {"sProgramTypeName", f.type}, {"sOperatorID", f.op},
                      {"sResourceName", m_computer}, {"ResultCode", f.result}},
                     error, rest))
        return 0;
    m_log.Write("操作成功:");
    return 1;
}
