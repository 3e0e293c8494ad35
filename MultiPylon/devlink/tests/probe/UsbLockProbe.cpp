// usb_lock_probe <lock folder> <location>: a second program that tries to
// open the USB programmer at location (on a fake bus of its own) with the
// lock files in the folder. Prints its log lines; exit 0 when it got the
// programmer, 1 when refused.
#include "common/CBaseView.h"
#include "devlink/CDevUsb.h"
#include "devlink/CUsbLibHost.h"
#include "devlink/SITEINFO.h"
#include "progsim/SimUsb.h"

#include <cstdarg>
#include <cstdio>

namespace {
class StdoutView : public CBaseView {
public:
    void Print(int level, const char* fmt, ...) override
    {
        va_list ap;
        va_start(ap, fmt);
        std::printf("%d ", level);
        std::vprintf(fmt, ap);
        std::printf("\n");
        va_end(ap);
    }
    void SetProgress(uint32_t, uint32_t) override {}
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: usb_lock_probe <lock folder> <location>\n");
        return 2;
    }
    StdoutView view;
    CLogMsg::SetSink(&view);
    progsim::FakeUsbHost bus;
    bus.AddProgrammer(nullptr, argv[2]);
    SetUsbHost(&bus);
    CDevUsb::SetLockFolder(argv[1]);
    int rc;
    {
        SITEINFO site;
        site.strUsbLocation = argv[2];
        CDevUsb link;
        rc = link.Connect(&site) == 1 ? 0 : 1;
        link.Disconnect();
    }
    SetUsbHost(nullptr);
    CLogMsg::SetSink(nullptr);
    std::fflush(stdout);
    return rc;
}
