// What a generator plug-in needs of the program that loaded it: the program
// folder, its message boxes and the plug-in's log file there.
#pragma once

#include "common/CLogFile.h"

#include <string>

// The program folder: the folder above the plug-in's own "sngen" folder
// (where the program keeps its generators), without a trailing separator.
std::string PlugHostDir();

// Shows a box through the program's exported entry; without one the text is
// logged (when a log is given) and the safe answer comes back.
int PlugMessageBox(const std::string& text, const std::string& caption, unsigned type, CLogFile* log = nullptr);

// Opens a new log file "<program folder>/sngen/YYYYMMDD_hhmmss.txt"; a file
// that cannot be made shows "打开日志文件失败" and lines are then dropped.
void OpenPlugLog(CLogFile& log);

// The local time as "%d-%02d-%02d %02d:%02d:%02d".
std::string PlugTimeText();
