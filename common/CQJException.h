// Thrown by value when a byte-stream operation fails. It carries no message
// of its own: the reason is logged on the exception object just before the
// throw, so the text is in the log and a handler only learns that the
// operation failed.
#pragma once

#include "CLogMsg.h"

class CQJException : public CLogMsg {
public:
    CQJException() = default;
    // Keeps the log path and the log-file switch of the original, so a
    // handler that logs on the caught copy writes where the thrower did.
    CQJException(const CQJException& other);
    CQJException& operator=(const CQJException& other) = default;
};
