// The project's chip: the ChipRecord of the loaded or created project.
#pragma once

#include "common/CLogMsg.h"
#include "ChipRecord.h"

class CSerial;

class CChipData : public CLogMsg {
public:
    CChipData() = default;
    ~CChipData() override;

    // The CHIPDATA payload; 1. Stream failures throw.
    int Serial(CSerial& out) const { return m_chip.Serial(out); }
    // Reads the CHIPDATA payload and hands the chip texts to the report
    // model; 1. A short payload throws the stream's exception.
    int SerialIn(CSerial& in);
    // Appends name, adapter, manufacturer, chip type and package for the
    // remote project information; 0, or -38 when the stream fails.
    int SerialForServer(CSerial& out) const;
    void LogSelected(CLogMsg& log) const;
    void Reset() { m_chip.Reset(); }
    // Where the chip texts go on a read; none by default.
    void SetReportFeed(class IReportFeed* feed) { m_report = feed; }

    ChipRecord m_chip;

private:
    class IReportFeed* m_report = nullptr;
};
