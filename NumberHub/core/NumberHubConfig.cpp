/*
 * Reads the server's settings; the address is cut to 260 characters, and the numbers are not
 * range-checked here.
 */
#include "NumberHubConfig.h"

#include "common/platform/IniFile.h"

NumberHubConfig NumberHubConfig::Read(const CString& path)
{
    NumberHubConfig c;
    c.port = IniGetInt(path, "Server", "Port ", 1008);
    c.ip = IniGetString(path, "Server", "IP", "255.255.255.255").Left(260);
    c.threadCnt = IniGetInt(path, "Server", "ThreadCnt ", 5);
    return c;
}
