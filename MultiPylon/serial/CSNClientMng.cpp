#include "CSNClientMng.h"

CSNClientMng& CSNClientMng::GetInstance()
{
    static CSNClientMng instance;
    return instance;
}

std::vector<SNBatchParam> CSNClientMng::GetBatchParams() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_batchParams;
}

void CSNClientMng::SetBatchParams(std::vector<SNBatchParam> params)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_batchParams = std::move(params);
}
