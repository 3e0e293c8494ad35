// MultiPylon: the production-line programmer control program.
#include "CMultiPylonApp.h"

int main(int argc, char** argv)
{
    CMultiPylonApp app(argc, argv);
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    int code = app.exec();
    app.ExitInstance();
    return code;
}
