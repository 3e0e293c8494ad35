// The log sink the data buffer hands to the buffer library with every build:
// the library's lines and progress end up in the owner's log. Without an
// owner everything is dropped.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/ILogBase.h"

class CDataBufLog final : public ILogBase {
public:
    explicit CDataBufLog(CLogMsg* owner = nullptr) : m_owner(owner) {}
    ~CDataBufLog() = default;

    void SetOwner(CLogMsg* owner) { m_owner = owner; }
    CLogMsg* GetOwner() const { return m_owner; }

    void SetProgress(unsigned current, unsigned total) override;
    // A line of more than 2045 characters is dropped; the text reaches the
    // owner literally, so a '%' in a path the library logs stays as it is.
    __attribute__((format(printf, 3, 4))) void Log(int level, const char* fmt, ...) override;

    static constexpr int kMaxLine = 2045;

private:
    CLogMsg* m_owner;
};
