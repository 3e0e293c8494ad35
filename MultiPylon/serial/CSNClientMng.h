// The client of the serial-number verification server, as far as the
// programmer link and the project download use it: whether it serves the
// loaded project, its check mode and the batch parameters of its last
// answer. The connection, its frames and its threads join it with the
// serial-number work.
#pragma once

#include "common/platform/CString.h"
#include "devlink/SNCommands.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>


class CSNClientMng {
public:
    static CSNClientMng& GetInstance();

    std::atomic<uint8_t> m_bConnected{0};  // 1 while the connection to the server is up
    std::atomic<uint8_t> m_bInUse{0};      // set while the client serves the loaded project
    CString m_strCheckMode = "0";          // "0" without UIDs, "1" with UIDs
    uint8_t m_activeMask = 0;

    // Copies, under the client's lock, of what its last answer carried.
    std::vector<SNBatchParam> GetBatchParams() const;
    void SetBatchParams(std::vector<SNBatchParam> params);

private:
    CSNClientMng() = default;
    mutable std::mutex m_lock;
    std::vector<SNBatchParam> m_batchParams;
};
