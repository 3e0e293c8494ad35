// The site's maintenance side: firmware download, SD card test, boot-loader
// environment and the settings the host sends.
#include "ProgSim.h"

#include <algorithm>
#include "common/platform/LeBytes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace progsim {

namespace {

constexpr uint32_t kTagSiteSetting = 0x20000001;
constexpr uint32_t kTagEnvRead = 0x20000008;
constexpr uint32_t kTagEnvWrite = 0x20000009;
constexpr uint32_t kTagSDTest = 0x20000105;
// Size of the device record in a setting command, where it follows two lead bytes.
constexpr size_t kDevRecord = 588;

// A zero-terminated text starting at at, never past the end.
std::string TextAt(const uint8_t* data, uint32_t length, uint32_t& at)
{
    // The position is left behind the terminator, so that a second call reads the next text: from
    // "ip", 0, "1", 0 the first call returns "ip" and leaves 3, the second returns "1" and leaves
    // 5. At the end of the data the result is an empty text.
    const uint32_t start = at;
    while (at < length && data[at] != 0) ++at;
    std::string text(reinterpret_cast<const char*>(data) + start, at - start);
    if (at < length) ++at;
    return text;
}

} // namespace

// Takes a download in three steps: 19 names the file and restarts the count, 20 adds a block, and
// any other command is treated as the closing 21. The blocks and their count are shared with the
// getters under m_mx, which is released before the answers are sent.
void SimSite::HandleFirmware(Exchange& ex)
{
    const Message& cmd = ex.Command();
    if (cmd.cmd == 19) {
        uint32_t at = 0;
        const std::string name = TextAt(cmd.param.data(), uint32_t(cmd.param.size()), at);
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_fwName = name;
            // Just the count goes back to 0. The old blocks stay in m_fwBlocks to be overwritten,
            // so whatever reads them must stop at m_fwCount.
            m_fwCount = 0;
        }
        ex.Answer(0);
        return;
    }
    if (cmd.cmd == 20) {
        std::vector<uint8_t> block = ex.TakeParam();
        uint8_t status = 0;
        {
            std::lock_guard<std::mutex> l(m_mx);
            // The failing block is numbered from 1: with 3 set, the failure comes when two blocks
            // are stored. The refused block is not counted, so sending it again fails again until
            // the setting changes. A setting of 0 or less fails nothing.
            if (m_fwFailBlock > 0 && int(m_fwCount) + 1 == m_fwFailBlock) {
                status = m_fwFailStatus;
            } else {
                // The block is kept as it was received, not copied again.
                if (m_fwCount < m_fwBlocks.size())
                    m_fwBlocks[m_fwCount].swap(block);
                else
                    m_fwBlocks.push_back(std::move(block));
                ++m_fwCount;
            }
        }
        ex.Answer(status);
        return;
    }
    // 21: the programmer takes the new firmware and starts again with it.
    // Only the file's 32-byte header is read.
    std::vector<uint8_t> file;
    {
        std::lock_guard<std::mutex> l(m_mx);
        // The header may be spread over several blocks: with 20-byte blocks, 20 bytes come from
        // the first and 12 from the second.
        for (size_t i = 0; i < m_fwCount && file.size() < 32; ++i)
            file.insert(file.end(), m_fwBlocks[i].begin(),
                        m_fwBlocks[i].begin() + ptrdiff_t(std::min<size_t>(m_fwBlocks[i].size(), 32 - file.size())));
    }
    // A file shorter than the header leaves the version and date as they were, yet the command is
    // still answered with 0.
    if (file.size() >= 32) {
        char version[16];
        char date[16];
        // Bytes 9 and 8 holding 2 and 5 give "V2.05"; bytes 14, 13 and 12 holding 124, 3 and 7
        // give the date "20240307".
        std::snprintf(version, sizeof version, "V%u.%02u", file[9], file[8]);
        std::snprintf(date, sizeof date, "%d%02d%02d", 1900 + file[14], file[13], file[12]);
        std::lock_guard<std::mutex> l(m_mx);
        m_fwVersion = version;
        m_fwDate = date;
    }
    ex.Answer(0);
    ex.Drop();
}

// True means that the tag was handled here and its final answer given, also when that answer is a
// refusal. False leaves the command unanswered for the caller to deal with.
bool SimSite::HandleMaintenanceTag(Exchange& ex, uint32_t tag, const uint8_t* data, uint32_t length)
{
    switch (tag) {
    case kTagSiteSetting: {
        {
            // Recorded before the checks, so SettingCommands also shows commands that are then
            // refused.
            std::lock_guard<std::mutex> l(m_mx);
            m_settingCommands.emplace_back(data, data + length);
        }
        if (length < 2 + kDevRecord || data[0] != 1) {
            ex.Answer(1);
            return true;
        }
        // Called with m_mx released, because ApplySetting goes through accessors that lock it
        // themselves and would otherwise deadlock.
        ApplySetting(data[1], data + 2);
        ex.Answer(0);
        return true;
    }
    case kTagSDTest: {
        if (length < 8) {
            ex.Answer(1);
            return true;
        }
        uint8_t status;
        uint32_t ms;
        {
            std::lock_guard<std::mutex> l(m_mx);
            // The request is noted and the scripted result copied under the lock, so that the
            // sleep below does not hold up other users of the site.
            m_sdLast = {Get32(data), Get32(data + 4)};
            status = m_sdStatus;
            ms = m_sdMillis;
        }
        if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ex.Answer(status);
        return true;
    }
    // A value that is missing from the data is stored as an empty text; it does not remove the
    // variable.
    case kTagEnvWrite: {
        uint32_t at = 0;
        const std::string name = TextAt(data, length, at);
        const std::string value = TextAt(data, length, at);
        if (name.empty()) {
            ex.Answer(1);
            return true;
        }
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_env[name] = value;
        }
        ex.Answer(0);
        return true;
    }
    case kTagEnvRead: {
        uint32_t at = 0;
        const std::string name = TextAt(data, length, at);
        std::string value;
        bool found, silent;
        {
            std::lock_guard<std::mutex> l(m_mx);
            auto it = m_env.find(name);
            found = it != m_env.end();
            if (found) value = it->second;
            silent = m_envSilent;
        }
        if (!found) {
            ex.Answer(1);
            return true;
        }
        // The value travels in a request of its own ahead of the final status. When silent is set
        // the host gets status 0 without any value.
        if (!silent) {
            std::vector<uint8_t> text(value.begin(), value.end());
            // The terminator is sent too, so an empty value arrives as one zero byte.
            text.push_back(0);
            ex.Custom(kTagEnvRead, text);
        }
        ex.Answer(0);
        return true;
    }
    default: return false;
    }
}

std::vector<std::vector<uint8_t>> SimSite::SettingCommands() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_settingCommands;
}

std::string SimSite::FirmwareName() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_fwName;
}

std::vector<std::vector<uint8_t>> SimSite::FirmwareBlocks() const
{
    std::lock_guard<std::mutex> l(m_mx);
    // Blocks past the count are left over from an earlier, longer download and are not returned.
    return {m_fwBlocks.begin(), m_fwBlocks.begin() + ptrdiff_t(m_fwCount)};
}

std::vector<uint8_t> SimSite::FirmwareBytes() const
{
    std::lock_guard<std::mutex> l(m_mx);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < m_fwCount; ++i) out.insert(out.end(), m_fwBlocks[i].begin(), m_fwBlocks[i].end());
    return out;
}

void SimSite::FailFirmwareBlock(int block, uint8_t status)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_fwFailBlock = block;
    m_fwFailStatus = status;
}

std::string SimSite::FirmwareVersion() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_fwVersion;
}

std::string SimSite::FirmwareDate() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_fwDate;
}

void SimSite::SetFirmware(const std::string& version, const std::string& date)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_fwVersion = version;
    m_fwDate = date;
}

void SimSite::SetSDTest(uint8_t status, uint32_t ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_sdStatus = status;
    m_sdMillis = ms;
}

std::pair<uint32_t, uint32_t> SimSite::LastSDTest() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_sdLast;
}

std::map<std::string, std::string> SimSite::Environment() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_env;
}

void SimSite::SetEnvironment(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_env[name] = value;
}

void SimSite::SetEnvReadSilent(bool silent)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_envSilent = silent;
}

} // namespace progsim
