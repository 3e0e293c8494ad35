// What logging needs of the remote-control server: the process-wide
// server-mode flag and the sink through which log lines and progress reach
// the remote clients. The server installs its sink when its adapter is up and
// removes it before it goes away; logging never depends on the server itself.
#pragma once

#include <cstdint>
#include <memory>

class IRemoteOutput {
public:
    virtual ~IRemoteOutput() = default;
    // One finished line (prefix, text and "\r\n") for the clients named by
    // the target ("ALL": every client). Called under the log lock.
    virtual void Output(const char* target, int level, const char* text) = 0;
    // Progress for the clients named by the target; called without any lock.
    virtual void SetProgress(const char* target, uint32_t current, uint32_t total) = 0;
};

// Set by the server's start-up while the program runs as the remote-control
// server. Lines are forwarded only when it is exactly 1, progress whenever it
// is not 0.
void SetServerMode(int mode);
int GetServerMode();

// Installs (or, with null, removes) the remote sink. Once this returns, no
// line is being handed to the previous sink any more, so its owner may free it.
void SetRemoteOutput(std::shared_ptr<IRemoteOutput> sink);
std::shared_ptr<IRemoteOutput> GetRemoteOutput();
