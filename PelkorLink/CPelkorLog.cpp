/*
 * Appends time-stamped lines to a file that is opened and closed for each one, so a new day starts
 * its own file, with one mutex guarding the settings and the writing, and drops a line whose file
 * cannot be opened.
 */
#include "CPelkorLog.h"

#include <cstdio>
#include <ctime>

void CPelkorLog::Setup(const std::string& folder, int level)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_folder = folder;
    m_level = level;
}

void CPelkorLog::Write(const std::string& text, bool always)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (m_folder.empty() || (!always && m_level == 0)) return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char day[32], stamp[32];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    std::strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S", &tm);
    FILE* f = std::fopen((m_folder + "/" + day + ".txt").c_str(), "ab");
    if (!f) return;
    std::fprintf(f, "%s %s\n", stamp, text.c_str());
    std::fclose(f);
}
