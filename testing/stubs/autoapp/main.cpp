// The automation-application stand-in as a program for the demo run:
// acknowledges every frame with 0, accepts every task text, prints what it
// receives, and sends the commands typed on its input to the program
// ("E6 01 0F" sends chips-ready for site 1, sockets 1-4).
#include "AutoAppStub.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

// Driven by its input lines: each line is sent as a command, then the frames and tasks recorded
// since the last line are printed. The stub's threads answer in the meantime, so an empty line is
// enough to see what is new.
int main(int argc, char** argv)
{
    int appPort = autoapp::AutoAppStub::kAppPort;
    int taskPort = 1000;
    int programPort = autoapp::AutoAppStub::kProgramPort;
    // Options are read in pairs, so a last option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        // A value that is not a number becomes 0, which lets the system choose a listening port.
        const int value = std::atoi(argv[i + 1]);
        if (opt == "--port") appPort = value;
        else if (opt == "--task-port") taskPort = value;
        else if (opt == "--program-port") programPort = value;
        else {
            std::fprintf(stderr, "usage: autoapp [--port N] [--task-port N] [--program-port N]\n");
            return 2;
        }
    }
    autoapp::AutoAppStub stub;
    std::string error;
    if (!stub.Start(appPort, taskPort, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("autoapp: frames on %d, tasks on %d, commands to %d\n", stub.AppPort(), stub.TaskPort(), programPort);
    std::fflush(stdout);
    // Counts of what is already printed. They stay valid as indexes because nothing here calls
    // Clear, so the records only grow.
    size_t shownFrames = 0, shownTasks = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        autoapp::Bytes bytes;
        while (in >> word) bytes.push_back(uint8_t(std::strtoul(word.c_str(), nullptr, 16)));
        if (!bytes.empty()) {
            // The first byte is the command and the rest its data: "E6 01 0F" sends E6 with 01 0F,
            // and Send adds the mark, length and sum.
            const uint8_t cmd = bytes.front();
            bytes.erase(bytes.begin());
            // Blocks until the program closes the connection or is silent for 5 seconds; without a
            // connection the answer is empty.
            const autoapp::Bytes ack = autoapp::AutoAppStub::Send(cmd, bytes, programPort);
            std::printf("sent 0x%02X, answer:", cmd);
            for (uint8_t b : ack) std::printf(" %02X", b);
            std::printf("\n");
        }
        const auto frames = stub.Frames();
        for (; shownFrames < frames.size(); ++shownFrames) {
            std::printf("frame 0x%02X:", frames[shownFrames].command);
            for (uint8_t b : frames[shownFrames].data) std::printf(" %02X", b);
            std::printf("%s\n", frames[shownFrames].sumOk ? "" : " (bad sum)");
        }
        const auto tasks = stub.Tasks();
        for (; shownTasks < tasks.size(); ++shownTasks) std::printf("task: %s\n", tasks[shownTasks].c_str());
        std::fflush(stdout);
    }
    return 0;
}
