// The library's daily log: one file per day named "%Y-%m-%d.txt" in its
// folder, each line the time ("%y-%m-%d %H:%M:%S"), a blank and the text.
// Lines marked always logged are written whatever the level; others only
// when the level is not 0. Without a folder nothing is written.
#pragma once

#include <mutex>
#include <string>

class CPelkorLog {
public:
    void Setup(const std::string& folder, int level);
    void Write(const std::string& text, bool always = false);

private:
    std::mutex m_mx;
    std::string m_folder;
    int m_level = 0;
};
