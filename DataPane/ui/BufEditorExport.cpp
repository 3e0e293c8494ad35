// The export that opens the buffer editor, run on the caller's (GUI) thread.
#include "CDlgBufEditor.h"

#include "common/ReturnCodes.h"
#include "common/abi/DataPaneApi.h"

#include <QApplication>

#include <dlfcn.h>

namespace {

// The folder this library was loaded from: data/ and stdchk/ lie beside it.
CString LibraryFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return CString(".");
    std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return CString(slash == std::string::npos ? std::string(".") : path.substr(0, slash));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ShowBufferEditor(HMULTIBUF* h, CString language)
{
    // A window needs the caller's application object.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return rcode::kFailed;
    CMultiBuf* set = h ? static_cast<CMultiBuf*>(*h) : nullptr;
    CDlgBufEditor dlg(set, language, LibraryFolder());
    dlg.exec();
    return rcode::kOk;
}

static_assert(std::is_same_v<decltype(&ShowBufferEditor), PFN_ShowBufferEditor>);
