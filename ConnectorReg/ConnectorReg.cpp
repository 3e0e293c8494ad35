// ConnectorReg: registers the connector control that lies beside it. It
// loads ConnectorCtl.so from its own folder, calls its DllRegisterServer,
// prints the outcome and, on a terminal, waits for a key. It reads no
// arguments and always exits with 0.
#include "common/platform/AppDir.h"

#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using RegisterFn = int32_t (*)();

constexpr uint32_t kTypeLibFailed = 0x80040200u;
constexpr uint32_t kClassFailed = 0x80040201u;

// "<prefix> FAILURE: (0x<code>) <system text>", the system text being what
// the loader reported; without one the line ends after the code.
void PrintFailure(const char* prefix, int code, const char* text)
{
    if (text && *text) std::printf("%s FAILURE: (0x%08X) %s\n", prefix, unsigned(code), text);
    else std::printf("%s FAILURE: (0x%08X)\n", prefix, unsigned(code));
}

// One key, without echo, only when a person sits at a terminal.
void WaitKey()
{
    if (!::isatty(STDIN_FILENO)) return;
    termios old{};
    if (::tcgetattr(STDIN_FILENO, &old) != 0) return;
    termios raw = old;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    (void)n;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
}

} // namespace

int main()
{
    const std::string path = AppDir() + "/ConnectorCtl.so";
    errno = 0;
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const int openErr = errno;
    std::printf("ConnectorCtl.ocx路径: %s\r\n", path.c_str());
    if (!lib) {
        PrintFailure("打开ConnectorCtl控件失败:", openErr, ::dlerror());
    } else {
        ::dlerror();
        auto reg = reinterpret_cast<RegisterFn>(::dlsym(lib, "DllRegisterServer"));
        if (!reg) {
            PrintFailure("注册ConnectorCtl控件失败:", errno, ::dlerror());
        } else {
            const uint32_t hr = uint32_t(reg());
            if (hr == 0) {
                std::printf("注册ConnectorCtl控件成功\r\n");
            } else {
                std::printf("注册ConnectorCtl控件失败,ErroNo=0x%08X\r\n", hr);
                if (hr == kTypeLibFailed)
                    std::printf("服务器不能完成类型库的注册，请以管理员权限运行,并确保用户具有写权限\r\n");
                else if (hr == kClassFailed)
                    std::printf("服务器不能完成对所有类型对象的注册，请以管理员权限运行,并确保用户具有写权限\r\n");
            }
        }
        ::dlclose(lib);
    }
    std::printf("请按任意键结束\r\n");
    std::fflush(stdout);
    WaitKey();
    return 0;
}
