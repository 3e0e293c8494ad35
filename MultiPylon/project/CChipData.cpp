/*
 * Passes the loaded chip record's texts on to the report feed, the remote information stream and
 * the log.
 */
#include "CChipData.h"

#include "IReportFeed.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"

CChipData::~CChipData() = default;

int CChipData::SerialIn(CSerial& in)
{
    m_chip.SerialIn(in);
    // Reached only after a complete read, since a short payload throws in the line above; the feed
    // therefore never gets texts of a half-read record.
    if (m_report) m_report->SetProjectChipInfo(m_chip.manufacture, m_chip.name, m_chip.package, m_chip.adapter);
    return 1;
}

int CChipData::SerialForServer(CSerial& out) const
{
    try {
        out << m_chip.name << m_chip.adapter << m_chip.manufacture << m_chip.chipType << m_chip.package;
        return rcode::kOk;
    } catch (const CQJException&) {
        return rcode::project::kRefused;
    }
}

void CChipData::LogSelected(CLogMsg& log) const
{
    log.PrintLog(LOG_NORMAL, "Selected device : %s %s [%s]", m_chip.manufacture.GetString(), m_chip.name.GetString(),
                 m_chip.adapter.GetString());
}
