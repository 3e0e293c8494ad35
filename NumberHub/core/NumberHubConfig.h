// NumberHub's settings file, Config.ini beside the program, section
// [Server]: "Port " (1008), "IP" (255.255.255.255, every local address) and
// "ThreadCnt " (5 client slots). The keys are spelled with their blanks as
// the file has always had them; blanks around keys do not matter on reading.
#pragma once

#include "common/platform/CString.h"

struct NumberHubConfig {
    int port = 1008;
    CString ip = "255.255.255.255";
    int threadCnt = 5;

    // The settings of the file; the defaults for missing keys.
    static NumberHubConfig Read(const CString& path);
};
