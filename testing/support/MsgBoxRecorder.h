// Answers every message box while it lives and keeps the texts; with no
// answer given, each box gets its safe answer (OK, Cancel, No or Abort).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace support {

class MsgBoxRecorder {
public:
    explicit MsgBoxRecorder(int answer = 0);
    ~MsgBoxRecorder();
    MsgBoxRecorder(const MsgBoxRecorder&) = delete;
    MsgBoxRecorder& operator=(const MsgBoxRecorder&) = delete;

    size_t Count() const;
    std::vector<std::string> Texts() const;

    int answer;                        // 0: the safe answer of each box
    mutable std::mutex mx;
    std::vector<std::string> texts;    // in the order asked
    std::vector<unsigned> types;
};

} // namespace support
