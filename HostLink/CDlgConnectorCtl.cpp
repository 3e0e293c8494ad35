/*
 * Carries commands both ways between HostLink and the program behind the connector control.
 * Incoming ones arrive in ClientDoCmd, are unpacked into a byte stream and go by name to a
 * CMesInfc method, or by numeric tag when the name is DoCustom. Outgoing ones are packed by
 * SendCommand, which also unpacks the reply. The streams carry no field names, so fields must be
 * read in exactly the order they were written.
 */
#include "CDlgConnectorCtl.h"

#include "CMesInfc.h"
#include "VariantStream.h"

#include "common/CQJException.h"

#include <strings.h>

using connector::QjVariant;

namespace {
// Custom tags the program sends back.
constexpr uint32_t kTagUIDFetched = 0x20000302;
constexpr uint32_t kTagStatus = 0x20000400;
constexpr uint32_t kTagAdapterInfo = 0x20000401;
constexpr uint32_t kTagErrCodes = 0x20000402;
constexpr uint32_t kTagAdapterInfoExt = 0x20000403;
constexpr uint32_t kTagAdapterUID = 0x20000501;

} // namespace

CDlgConnectorCtl::~CDlgConnectorCtl()
{
    // m_ctl lets go of the control only after this body has run. Withdrawing here keeps events
    // from reaching an object already being destroyed.
    if (m_ctl.Control()) m_ctl.Control()->Advise(nullptr);
}

void CDlgConnectorCtl::Host(connector::IConnectorCtl* control)
{
    // Attach comes first, so the control is held before it can send events to this object.
    m_ctl.Attach(control);
    if (control) control->Advise(this);
}

void CDlgConnectorCtl::ClientDoCmd(const char* strCmd, QjVariant* pvarCmdData, long* pRespCode, QjVariant*)
{
    const long code = pvarCmdData ? OnClientDoCmd(strCmd ? strCmd : "", *pvarCmdData) : -1;
    if (pRespCode) *pRespCode = code;
}

// Returns -1 without a CMesInfc, for data that cannot be unpacked and when a read throws. An
// unknown command is passed over with 0.
long CDlgConnectorCtl::OnClientDoCmd(const char* name, const QjVariant& data)
{
    // Loaded once, so the pointer that was checked is the one used below.
    CMesInfc* mes = m_mes.load();
    if (!mes) return -1;
    CSerial in;
    if (FromVariant(data, in) != 0) return -1;
    const std::string cmd = name;
    try {
        if (cmd == "Output") {
            uint8_t level = 0;
            in >> level;
            // Read and discarded to bring the stream to the message text that follows.
            ReadStreamText(in);
            mes->OnOutput(ReadStreamText(in).str());
        } else if (cmd == "SetCreateProjResult") {
            ReadStreamText(in);
            int32_t r = 0;
            in >> r;
            mes->SetCreateProjectResult(r);
        } else if (cmd == "UIDFetched") {
            mes->OnUIDFetchedText(ReadStreamText(in).str());
        } else if (cmd == "SetChecksumExt_Json") {
            mes->OnChecksumExtJson(ReadStreamText(in).str());
        } else if (cmd == "SetLoadResult") {
            ReadStreamText(in);
            int32_t r = 0;
            in >> r;
            mes->SetLoadProjectResult(r);
        } else if (cmd == "SetJobResult") {
            // The fields are read into locals in separate statements because C++ does not fix the
            // order in which call arguments are evaluated.
            const std::string devSN = ReadStreamText(in).str();
            const std::string command = ReadStreamText(in).str();
            uint32_t count = 0, bits = 0;
            in >> count >> bits;
            mes->OnSetJobResult(devSN, command, count, bits);
        } else if (::strcasecmp(name, "SetJobResultExt_Json") == 0) {
            // The JSON form of the result carries nothing the result word
            // does not.
        } else if (cmd == "SetInitResult") {
            mes->OnSetInitResult(in);
        } else if (cmd == "DoCustom") {
            return DispatchCustom(*mes, in);
        }
    } catch (const CQJException&) {
        return -1;
    }
    return 0;
}

long CDlgConnectorCtl::DispatchCustom(CMesInfc& mes, CSerial& in)
{
    const std::string devSN = ReadStreamText(in).str();
    uint32_t tag = 0, length = 0;
    in >> tag >> length;
    // A length beyond the bytes that follow is refused before anything is
    // read of the data.
    if (length > in.GetLength()) return -1;
    // The tag's method gets a stream of just the announced bytes, so it cannot read into what
    // follows them.
    CSerial data(in.GetData(), length);
    switch (tag) {
    case kTagUIDFetched: return mes.TagUIDFetched(devSN, data);
    case kTagStatus: return mes.TagStatus(devSN, data);
    case kTagAdapterInfo: return mes.TagAdapterInfo(devSN, data);
    case kTagErrCodes: return mes.TagErrCodes(devSN, data);
    case kTagAdapterInfoExt: return mes.TagAdapterInfoExt(devSN, data);
    case kTagAdapterUID: return mes.TagAdapterUID(devSN, data);
    // Unlike an unknown command name, an unknown tag is answered with -1.
    default: return -1;
    }
}

// payload and reply may be null. A nonzero code from the server is returned as it is; a failed
// conversion gives -1, and for the reply this happens after the server has already handled the
// command.
int CDlgConnectorCtl::SendCommand(const char* name, const CSerial* payload, CSerial* reply)
{
    QjVariant in, out;
    if (payload && ToVariant(*payload, in) != 0) return -1;
    const long r = m_ctl.ServerDoCmd(name, in, &out);
    if (r != 0) return int(r);
    if (reply && FromVariant(out, *reply) != 0) return -1;
    return 0;
}
