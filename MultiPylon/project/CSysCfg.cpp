/*
 * Fills the system information of a project and carries it to and from a stream. Load takes the
 * firmware range from the package file and the digest from an optional password. Serial and
 * SerialIn use one fixed field order (lowest firmware, highest firmware, identifier, digest), so a
 * change to one needs the same change in the other.
 */
#include "CSysCfg.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/IniFile.h"
#include "ProjFileFormat.h"
#include "common/ReturnCodes.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

CSysCfg::~CSysCfg() = default;

uint64_t CSysCfg::MakeProjectUid()
{
    // Seeded from the clock's finest tick and a per-process counter, so two
    // projects created within one second still get different low words
    // (almost always); a generator seeded with the second alone would repeat.
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::system_clock::now();
    const uint64_t ticks = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
    std::seed_seq seq{uint32_t(ticks), uint32_t(ticks >> 32), uint32_t(counter.fetch_add(1))};
    std::mt19937 gen(seq);
    const uint32_t low = uint32_t(std::uniform_int_distribution<uint32_t>(0, 32767)(gen));
    const uint32_t high = uint32_t(uint64_t(std::time(nullptr)));
    // The seconds fill the upper half and the random number the lower: 2 and 5 give
    // 0x0000000200000005.
    return uint64_t(high) << 32 | low;
}

int CSysCfg::Load(const CString& packageFile, const CString& password)
{
    // Identifier and digest are replaced before any check, so a Load that returns 0 has still
    // changed them.
    ProjectUid = MakeProjectUid();
    std::memset(Digest, 0, sizeof Digest);
    if (!password.IsEmpty()) {
        if (password.GetLength() != int(projfmt::kPasswordLength)) {
            PrintLog(LOG_ERROR, "Project Password Must Have %d Characters, Length=%d", int(projfmt::kPasswordLength),
                     password.GetLength());
            return 0;
        }
        PasswordDigest(password.GetString(), Digest);
    }

    char buf[128] = {};
    GetPrivateProfileString("Version", "Firmware_max", "", buf, sizeof buf, packageFile);
    if (buf[0] == '\0') return 0;
    FirmwareMax = buf;

    // Cleared so that nothing of Firmware_max can pass for Firmware_min.
    std::memset(buf, 0, sizeof buf);
    GetPrivateProfileString("Version", "Firmware_min", "", buf, sizeof buf, packageFile);
    if (buf[0] == '\0') return 0;
    FirmwareMin = buf;
    return 1;
}

int CSysCfg::Serial(CSerial& out) const
{
    out.Clear();
    out << FirmwareMin << FirmwareMax << ProjectUid;
    out.SerialInBuff(sizeof Digest, Digest);
    return 1;
}

int CSysCfg::SerialIn(CSerial& in)
{
    try {
        // The fields are read into locals first: a payload that ends too early throws before any
        // member is changed.
        CString fwMin, fwMax;
        uint64_t uid = 0;
        uint8_t digest[32];
        in >> fwMin >> fwMax >> uid;
        in.SerialOutBuff(sizeof digest, digest);
        FirmwareMin = fwMin;
        FirmwareMax = fwMax;
        ProjectUid = uid;
        std::memcpy(Digest, digest, sizeof Digest);
        return rcode::kOk;
    } catch (const CQJException&) {
        return rcode::project::kRefused;
    }
}

void CSysCfg::Reset()
{
    FirmwareMin.Empty();
    FirmwareMax.Empty();
    ProjectUid = 0;
    std::memset(Digest, 0, sizeof Digest);
}
