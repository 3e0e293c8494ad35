// PylonCtrlTCP: drives one network programmer over TCP from the command
// line; the exit code is the result of the command sequence (its low eight
// bits), 1 when the programmer cannot be reached.
#include "CPylonCtrlTool.h"
#include "common/platform/AppDir.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    CPylonCtrlTool tool(AppDir());
    return tool.Run(args) & 0xFF;
}
