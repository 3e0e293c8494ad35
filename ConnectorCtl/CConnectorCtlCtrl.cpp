/*
 * Turns a client's calls, made directly or by dispatch id through Invoke, into work on one server
 * link. StartServer reads the switches beside the program, starts it with the current properties
 * and makes this control the link's event sink; ServerDoCmd then exchanges a command and bytes
 * with it, and CloseServer ends it. Events come back through FireClientDoCmd to the sink set with
 * Advise. The trace belongs to the module, so opening or closing it here changes it for every
 * control of the process.
 */
#include "CConnectorCtlCtrl.h"

#include "common/platform/IniFile.h"

#include <dlfcn.h>

#include <cstdarg>
#include <ctime>
#include <sys/stat.h>

using namespace connector;

namespace {
// Low byte first whatever the host's byte order, so a saved block reads the same everywhere:
// 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// The default port 60000 is 0xEA60 and becomes 60 EA 00 00.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A long argument: VT_I4 or VT_UI4, also behind a reference.
bool LongArg(const QjVariant& v, long& out)
{
    // Follows one reference only. A null reference stays as it is, matches neither type and gives
    // false, with out left unchanged.
    const QjVariant& a = v.vt == VT_BYREF_VARIANT_ && v.pvarVal ? *v.pvarVal : v;
    if (a.vt == VT_I4_) out = a.lVal;
    else if (a.vt == VT_UI4_) out = long(a.ulVal);
    else return false;
    return true;
}
} // namespace

CConnectorCtlCtrl::CConnectorCtlCtrl(CConnectorCtlApp& module) : m_module(module), m_link(module.Trace())
{
    m_module.ObjectCreated();
}

CConnectorCtlCtrl::~CConnectorCtlCtrl()
{
    // The program is stopped as CloseServer does, without its messages and
    // without closing the trace.
    m_link.SetEventSink(nullptr);
    // The sink is cleared before this, so the link no longer holds a control that is being
    // destroyed. The connection ends before its process.
    m_link.DestroyIceClient();
    m_link.StopServerProcess();
    m_module.ObjectDestroyed();
}

unsigned long CConnectorCtlCtrl::AddRef() { return ++m_refs; }

unsigned long CConnectorCtlCtrl::Release()
{
    // Kept in a local because no member may be read after the delete. The count starts at 1, so
    // the creator's own Release is the one that balances construction.
    const unsigned long left = --m_refs;
    if (left == 0) delete this;
    return left;
}

void CConnectorCtlCtrl::Print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    m_module.Trace().VPrint(fmt, ap);
    va_end(ap);
}

void CConnectorCtlCtrl::SetServerPort(uint32_t port)
{
    // Handed over at the next StartServer; a program already running is not told. The same holds
    // for Demo and CharCode.
    m_serverPort = port;
    m_modified = true;
}

void CConnectorCtlCtrl::SetDemo(long demo)
{
    m_demo = demo;
    Print("Set \"Demo\" Mode Enable=%d\n", int(demo));
    m_modified = true;
}

void CConnectorCtlCtrl::SetCharCode(long charCode)
{
    m_charCode = charCode;
    Print("Set \"CharCode\" =%d\n", int(charCode));
    m_modified = true;
}

void CConnectorCtlCtrl::LoadOcxSettings(const std::string& programPath)
{
    // The folder before the last separator: the program has no extension
    // here, so a dot cannot be what marks a file name.
    const size_t cut = programPath.find_last_of("/\\");
    // "/opt/app/Server" gives the folder "/opt/app" and the settings file "/opt/app/MultiCfg.ini".
    const CString folder(cut == std::string::npos ? std::string() : programPath.substr(0, cut));
    const std::string ini = folder.str() + "/MultiCfg.ini";
    Print("strIniFile:%s\n", ini.c_str());
    m_printLogEn = IniGetInt(CString(ini), "OCX", "PrintLogEn", 1);
    m_logOutputEn = IniGetInt(CString(ini), "OCX", "LogOutputEn", 1);
    m_logSetProgressEn = IniGetInt(CString(ini), "OCX", "LogSetProgressEn", 1);
    // Any value but 1 leaves the output mode and the trace as they were, so a monitor opened by
    // EnVerbose goes on.
    if (m_printLogEn != 1) return;
    m_outputMode = 2;
    m_link.SetPrint(2);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[96];
    // tm_year counts from 1900 and tm_mon from 0, so March, a 2, is written as 03. The fixed
    // widths make the names sort by time, and the leading slash joins the name to the folder.
    std::snprintf(name, sizeof name, "/log/ConnectorCtlRecorder-%d%02d%02d-%02d%02d%02d.log", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The log folder is made beside the program; never at the root for a
    // path without folder.
    if (!folder.IsEmpty()) ::mkdir((folder.str() + "/log").c_str(), 0755);
    m_recorderPath = folder.str() + name;
    // Opened before the banner is printed, so that the banner is the recorder's first entry from
    // here.
    m_module.Trace().OpenFile(m_recorderPath);
    Print("=============Open ConnectorCtl Recorder=============\n");
    Print("LogOutputEn:%d, LogSetProgressEn:%d\n", m_logOutputEn, m_logSetProgressEn);
}

long CConnectorCtlCtrl::StartServer(const char* strCmd)
{
    const std::string path = strCmd ? strCmd : "";
    // Comes before the start so that the start itself can already be traced.
    LoadOcxSettings(path);
    const int r = m_link.StartServerProcess(path, int(m_demo), int(m_charCode), m_serverPort);
    // The sink and the switches are set whatever r is, so a failed start leaves them in place too.
    m_link.SetEventSink(this);
    m_link.SetLogSwitches(m_logOutputEn, m_logSetProgressEn);
    return r;
}

long CConnectorCtlCtrl::CloseServer()
{
    // The connection is taken down while the program still runs, then the process is stopped.
    m_link.DestroyIceClient();
    m_link.StopServerProcess();
    Print("Close Sever Successfully\n");
    // m_printLogEn is 1 from construction, so this also closes the trace when no StartServer came
    // before. With another value, a monitor opened by EnVerbose stays open.
    if (m_printLogEn == 1) {
        Print("=============Close ConnectorCtl Recorder=============\n");
        m_module.Trace().Close();
    }
    return 0;
}

long CConnectorCtlCtrl::ServerDoCmd(const char* strCmd, const QjVariant& varCmdData, QjVariant* pvarRespData)
{
    // Unwraps one reference, as LongArg does for numbers.
    const QjVariant& in = varCmdData.vt == VT_BYREF_VARIANT_ && varCmdData.pvarVal ? *varCmdData.pvarVal : varCmdData;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // Any other type sends the command without payload.
    if (in.vt == VT_ARRAY_UI1_ && !in.bytes.empty()) {
        payload = in.bytes.data();
        length = uint32_t(in.bytes.size());
    }
    std::vector<uint8_t> response;
    const int rc = m_link.ForwardServerDoCmd(strCmd ? strCmd : "", payload, length, response);
    if (!response.empty()) {
        // The command has already been carried out here; only its data is dropped, and -1 takes
        // the place of the program's own code.
        if (!pvarRespData) {
            Print("ServerDoCmd Error：Server had data to send back，but the pvarRespData is NULL\n");
            return -1;
        }
        pvarRespData->Clear();
        pvarRespData->vt = VT_ARRAY_UI1_;
        pvarRespData->bytes = std::move(response);
    } else if (pvarRespData) {
        // An empty response still clears the variant, so the caller cannot take old content for a
        // reply.
        pvarRespData->Clear();
    }
    return rc;
}

void CConnectorCtlCtrl::EnVerbose(long en)
{
    CCtlTrace& trace = m_module.Trace();
    // 2 writes to a file, 1 to standard output, and any other value switches off.
    if (en == 2) {
        m_outputMode = 2;
        // Relative to the working folder of the process, unlike the recorder log, which goes
        // beside the program.
        trace.OpenFile("ConnectorCtlOutput.log");
        Print("=============Open Monitor=============\n");
    } else if (en == 1) {
        m_outputMode = 1;
        trace.UseStdout();
        Print("=============Open Monitor=============\n");
    } else {
        // The closing line must be printed before the trace is closed, and only if one was on. A
        // recorder opened by StartServer also counts as mode 2, so switching off closes it as
        // well.
        if (m_outputMode == 2 || m_outputMode == 1) {
            Print("=============Close Monitor=============\n");
            trace.Close();
        }
        m_outputMode = 0;
    }
    // The link keeps its own copy of the mode and has to follow each change.
    m_link.SetPrint(m_outputMode);
}

namespace {
// The about box's window plug-in beside the library that holds the control;
// 0 when it showed the box.
int ShowAboutWindow()
{
    Dl_info info{};
    // Asking for this function's own address yields the path of the library that contains it, so
    // the plug-in is found wherever the library is installed.
    if (::dladdr(reinterpret_cast<void*>(&ShowAboutWindow), &info) == 0 || !info.dli_fname) return -1;
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/ConnectorAbout.so";
    // Kept loaded once loaded: Qt does not go away cleanly from a process.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) return -1;
    using ShowFn = int (*)();
    auto show = reinterpret_cast<ShowFn>(::dlsym(module, "ConnectorAbout_Show"));
    // A plug-in without the symbol counts as not shown, and AboutBox falls back to the text.
    const int r = show ? show() : -1;
    ::dlclose(module);
    return r;
}
} // namespace

void CConnectorCtlCtrl::AboutBox()
{
    // A window where the host has a display; else the text goes to the trace.
    if (ShowAboutWindow() == 0) return;
    Print("关于 ConnectorCtl Control\nConnectorCtl Control 1.2 版\nMultiPylon connector control for Linux\n");
}

// Properties are handled in the first switch, methods in the second. The return value tells only
// whether the dispatch worked; what a method itself returned goes into result, so a failed
// StartServer still yields S_OK_.
HRESULT CConnectorCtlCtrl::Invoke(int dispid, uint16_t kind, QjVariant* args, int argc, QjVariant* result)
{
    long value = 0;
    const bool get = kind & kInvokePropertyGet, put = kind & kInvokePropertyPut, method = kind & kInvokeMethod;
    // Surplus arguments are accepted and ignored; a null array passes only where no argument is
    // needed.
    auto needArgs = [&](int n) { return argc >= n && (n == 0 || args); };
    switch (dispid) {
    case kDispServerPort:
    case kDispDemo:
    case kDispCharCode:
        // kind is a set of bits: with both put and get set, the put wins and result is not
        // written.
        if (put) {
            if (!needArgs(1)) return DISP_E_BADPARAMCOUNT_;
            if (!LongArg(args[0], value)) return DISP_E_TYPEMISMATCH_;
            // A negative number wraps here: -1 becomes 4294967295.
            if (dispid == kDispServerPort) SetServerPort(uint32_t(value));
            else if (dispid == kDispDemo) SetDemo(value);
            else SetCharCode(value);
            return S_OK_;
        }
        if (!get) return DISP_E_MEMBERNOTFOUND_;
        if (result) {
            if (dispid == kDispServerPort) {
                result->Clear();
                // The port keeps its unsigned type, since values above 2147483647 would not fit
                // the int32_t used for the other two.
                result->vt = VT_UI4_;
                result->ulVal = m_serverPort;
            } else {
                *result = QjVariant::Long(int32_t(dispid == kDispDemo ? m_demo : m_charCode));
            }
        }
        return S_OK_;
    default:
        break;
    }
    if (!method) return DISP_E_MEMBERNOTFOUND_;
    switch (dispid) {
    case kDispStartServer: {
        if (!needArgs(1)) return DISP_E_BADPARAMCOUNT_;
        // The text must be passed directly; a string behind a reference is a type mismatch, unlike
        // a number.
        if (args[0].vt != VT_BSTR_) return DISP_E_TYPEMISMATCH_;
        const long r = StartServer(args[0].bstr.c_str());
        if (result) *result = QjVariant::Long(int32_t(r));
        return S_OK_;
    }
    case kDispCloseServer: {
        const long r = CloseServer();
        if (result) *result = QjVariant::Long(int32_t(r));
        return S_OK_;
    }
    case kDispServerDoCmd: {
        if (!needArgs(3)) return DISP_E_BADPARAMCOUNT_;
        if (args[0].vt != VT_BSTR_) return DISP_E_TYPEMISMATCH_;
        // Response data can go back only through a reference. With any other third argument resp
        // is null, and a reply that carries data makes the call's result -1.
        QjVariant* resp = args[2].vt == VT_BYREF_VARIANT_ ? args[2].pvarVal : nullptr;
        const long r = ServerDoCmd(args[0].bstr.c_str(), args[1], resp);
        if (result) *result = QjVariant::Long(int32_t(r));
        return S_OK_;
    }
    case kDispEnVerbose:
        if (!needArgs(1)) return DISP_E_BADPARAMCOUNT_;
        if (!LongArg(args[0], value)) return DISP_E_TYPEMISMATCH_;
        EnVerbose(value);
        return S_OK_;
    case kDispAboutBox:
        AboutBox();
        return S_OK_;
    default:
        return DISP_E_MEMBERNOTFOUND_;
    }
}

HRESULT CConnectorCtlCtrl::SaveProperties(uint8_t* out, uint32_t* length) const
{
    if (!length) return E_POINTER_;
    // A caller can ask for the size first: a null or too small buffer gets E_POINTER_ and the
    // needed size in length.
    if (!out || *length < kPropertyBlockSize) {
        *length = kPropertyBlockSize;
        return E_POINTER_;
    }
    // Exchange version 1.0, then Demo, ServerPort, CharCode.
    Put16(out, 1);
    Put16(out + 2, 0);
    // long may have 64 bits, but the block holds 32. A demo of -1 is stored as FF FF FF FF and
    // comes back as -1 through the int32_t in LoadProperties.
    Put32(out + 4, uint32_t(int32_t(m_demo)));
    Put32(out + 8, m_serverPort);
    Put32(out + 12, uint32_t(int32_t(m_charCode)));
    *length = kPropertyBlockSize;
    return S_OK_;
}

HRESULT CConnectorCtlCtrl::LoadProperties(const uint8_t* data, uint32_t length)
{
    // Everything is checked before the first assignment, so a refused block leaves the properties
    // untouched. Bytes 2 and 3, the minor version, are not compared, and a longer block is
    // accepted.
    if (!data || length < kPropertyBlockSize || data[0] != 1 || data[1] != 0) return E_FAIL_;
    m_demo = int32_t(Get32(data + 4));
    m_serverPort = Get32(data + 8);
    m_charCode = int32_t(Get32(data + 12));
    // The values now equal the stored ones; the next property set raises the flag again.
    m_modified = false;
    return S_OK_;
}

void CConnectorCtlCtrl::ResetProperties()
{
    // The same values as the initialisers in the class. The modified flag is not touched.
    m_demo = 0;
    m_serverPort = 60000;
    m_charCode = 0;
}

void CConnectorCtlCtrl::FireClientDoCmd(const char* strCmd, QjVariant* pvarCmdData, long* pRespCode,
                                        QjVariant* pvarRespData)
{
    // Read once, so the check and the call use the same pointer even if Advise changes it in
    // between. Without a sink the response arguments stay as the caller set them.
    IConnectorCtlEvents* events = m_events.load();
    if (events) events->ClientDoCmd(strCmd, pvarCmdData, pRespCode, pvarRespData);
}
