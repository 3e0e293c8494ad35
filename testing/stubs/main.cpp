// ftpstub <folder> [user] [password]: serves the folder on 127.0.0.1 and
// prints the port; ends on standard input's end.
#include "FtpStub.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ftpstub <folder> [user] [password]\n");
        return 2;
    }
    FtpStub stub;
    if (!stub.Start(argv[1], argc > 2 ? argv[2] : "demo", argc > 3 ? argv[3] : "demo")) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", stub.Port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    return 0;
}
