// Files of the serial-number work that must survive a crash (SNC progress,
// SER export, data files): the bytes go to a temporary file beside the
// target, are flushed to the disk, renamed over the target, and the folder
// is flushed, so the target is always either the old or the new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 0, or the errno of the failing step (nothing of the target changed).
int WriteFileDurable(const std::string& path, const std::vector<uint8_t>& bytes);
// A whole file moved to another name in its folder, the folder flushed: 0,
// or the errno of the rename (nothing moved).
int RenameFileDurable(const std::string& from, const std::string& to);
