/*
 * Routes message boxes to a hook that records each one under mx and picks the answer; readers get
 * copies taken under the same lock.
 */
#include "MsgBoxRecorder.h"

#include "common/platform/MsgBoxHook.h"

namespace support {

MsgBoxRecorder::MsgBoxRecorder(int answer) : answer(answer)
{
    SetMsgBoxHook([this](const std::string& text, const std::string&, unsigned type) {
        std::lock_guard<std::mutex> l(mx);
        texts.push_back(text);
        types.push_back(type);
        return this->answer ? this->answer : SafeMsgBoxAnswer(type);
    });
}

// The hook's lambda holds this, so it goes before the members do.
MsgBoxRecorder::~MsgBoxRecorder() { SetMsgBoxHook(nullptr); }

size_t MsgBoxRecorder::Count() const
{
    std::lock_guard<std::mutex> l(mx);
    return texts.size();
}

std::vector<std::string> MsgBoxRecorder::Texts() const
{
    std::lock_guard<std::mutex> l(mx);
    return texts;
}

} // namespace support
