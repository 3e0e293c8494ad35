/*
 * Packs serial-number settings, data and check lists into byte blocks and sends them to the
 * programmer behind a link. The numbered commands go through DoCmd, which on failure is logged and
 * folded into one return code, while the tagged ones hand back the result of CustomDoCmd unlogged.
 * Both senders of CMD_SN_CONFIG share the link's m_dwSNMode and write it only after DoCmd returned
 * 0, so it follows what was accepted rather than what was asked for.
 */
#include "SNCommands.h"
#include "CPylonDev.h"
#include "project/CProjInfo.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "CmdExchange.h"
#include "LinkLog.h"
#include "common/ReturnCodes.h"

#include <cstring>
#include <new>

int DownloadSNConfig(CProjInfo& project, CPylonDev* link)
{
    if (!link) return rcode::download::kFailed;
    // Mode 0 counts as success without an exchange, so m_dwSNMode keeps whatever an earlier
    // command left there.
    if (project.m_chipSN.m_mode == 0) return 0;
    const CString alias = link->SiteAlias();
    CSerial stream;
    int written = 0;
    try {
        written = project.m_chipSN.Serial(stream);
    } catch (const CQJException&) {
        written = 0;
    }
    // A throw from Serial has become written = 0 and ends here too. The 4-byte minimum is what
    // makes the reads of head[0] to head[3] valid.
    if (written != 1 || stream.GetLength() < 4) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download SN Config Error: Get Data", alias.GetString());
        return rcode::download::kFailed;
    }
    const uint8_t* head = stream.GetData();
    // Taken from the bytes about to be sent, not from m_mode, so the recorded word matches the
    // data: 02 00 00 00 gives 2.
    const uint32_t mode = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    int ret = DoCmd(CMD_SN_CONFIG, link, stream.GetData(), stream.GetLength(), nullptr);
    if (ret != 0) {
        // The programmer did not take the setting: it still works in the mode
        // it was last given, so the word keeps saying that one.
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download SN Config Error: Command Execute, ErrCode=%d",
                       alias.GetString(), ret);
        return rcode::download::kFailed;
    }
    link->m_dwSNMode = mode;
    return rcode::kOk;
}

int SetMultiDirectMode(CPylonDev* link, uint32_t enable)
{
    if (!link) return rcode::download::kFailed;
    const uint32_t word = enable ? uint32_t(SN_MODE_MULTIDIRECT) : 0u;
    const CString alias = link->SiteAlias();
    if (enable == 1) LogLinkAndSite(link, 1, 1, "[Site:%s] Set MultiDirectMode Enable", alias.GetString());
    // One byte is enough because word is either 0 or 4.
    const uint8_t param[4] = {uint8_t(word), 0, 0, 0};
    int ret = DoCmd(CMD_SN_CONFIG, link, param, sizeof param, nullptr);
    if (ret != 0) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download SN Config Error: Command Execute, ErrCode=%d", alias.GetString(),
                       ret);
        return rcode::download::kFailed;
    }
    link->m_dwSNMode = word;
    return rcode::kOk;
}

int DownloadMultiDirectSN(const CSerial& stream, CPylonDev* link)
{
    if (!link) return rcode::download::kFailed;
    const CString alias = link->SiteAlias();
    const uint32_t size = stream.GetLength();
    LogLinkAndSite(link, 0, 1, "[Site:%s]Download MultiDirect SN, DataSize:%d", alias.GetString(), int(size));
    // An empty stream still sends the command, with a null pointer and length 0.
    int ret = DoCmd(CMD_MULTIDIRECT_SN, link, size ? stream.GetData() : nullptr, size, nullptr);
    if (ret != 0) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download MultiDirect SN Error: Command Execute, ErrCode=%d",
                       alias.GetString(), ret);
        return rcode::download::kFailed;
    }
    return rcode::kOk;
}

int SendSNFlagTag(CPylonDev* link)
{
    const uint8_t one[4] = {1, 0, 0, 0};
    return CustomDoCmd(link, TAG_SN_FLAG, one, 4);
}

int SendUIDMode(CPylonDev* link, uint32_t uidMode)
{
    const uint8_t le[4] = {uint8_t(uidMode), uint8_t(uidMode >> 8), uint8_t(uidMode >> 16), uint8_t(uidMode >> 24)};
    return CustomDoCmd(link, TAG_UID_MODE, le, 4);
}

int SendSNVerifyList(const std::vector<SNBatchParam>& list, CPylonDev* link)
{
    // Computed in 64 bits so that a huge list cannot wrap before the test against the 32-bit
    // length CustomDoCmd is given. Two entries need 28 bytes.
    const uint64_t size = 12ull * list.size() + 4;
    if (size > 0xFFFFFFFFull) return 0;
    uint8_t* block = new (std::nothrow) uint8_t[size_t(size)]();
    if (!block) return 0;
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, uint32_t(list.size()));
    // Word 2 of entry 1 lands at 4 + 12 + 8 = 24, the last four bytes of a two-entry block.
    for (size_t i = 0; i < list.size(); ++i)
        for (int w = 0; w < 3; ++w) put(4 + 12 * i + 4 * size_t(w), list[i].words[w]);
    int ret = CustomDoCmd(link, TAG_SN_CHECK, block, uint32_t(size));
    delete[] block;
    return ret;
}
