/*
 * Writes the creation parameters to a stream and reads them back in the same field order. Stream
 * exceptions are turned into a return code, so callers see no CQJException from a failed read or
 * write.
 */
#include "ProjCreateInfo.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"

int ProjCreateInfo::Serial(CSerial& out) const
{
    try {
        out.Clear();
        // The zero word holds a place in the layout that SerialIn reads and ignores; dropping it
        // would shift the fields after it.
        out << ChipName << Adapter << uint32_t(0) << FunctionMode << TargetFile << uint32_t(Pairs.size());
        for (const auto& [category, parameter] : Pairs) out << category << parameter;
    } catch (const CQJException&) {
        return rcode::project::kRefused;
    }
    return rcode::kOk;
}

int ProjCreateInfo::SerialIn(CSerial& in)
{
    ProjCreateInfo read;
    try {
        uint32_t reserved = 0, count = 0;
        in >> read.ChipName >> read.Adapter >> reserved >> read.FunctionMode >> read.TargetFile >> count;
        // Each pair takes at least two bytes, so a count beyond what is left
        // is a broken payload, not a reason to reserve memory.
        if (count > in.GetLength() / 2) return rcode::project::kRefused;
        for (uint32_t i = 0; i < count; ++i) {
            CString category, parameter;
            in >> category >> parameter;
            read.Pairs.emplace_back(std::move(category), std::move(parameter));
        }
    } catch (const CQJException&) {
        return rcode::project::kRefused;
    }
    ChipName = std::move(read.ChipName);
    Adapter = std::move(read.Adapter);
    FunctionMode = std::move(read.FunctionMode);
    TargetFile = std::move(read.TargetFile);
    // Reading two payloads with 2 and 3 pairs leaves 5 here; call Reset first to replace them.
    for (auto& p : read.Pairs) Pairs.push_back(std::move(p));
    return rcode::kOk;
}

void ProjCreateInfo::Reset()
{
    *this = ProjCreateInfo();
}
