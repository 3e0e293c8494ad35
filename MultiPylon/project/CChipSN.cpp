#include "CChipSN.h"

#include "common/CSerial.h"

int CChipSN::SerialIn(CSerial& in)
{
    if (in.GetLength() < 4) return 0;
    in >> m_mode;
    if (m_mode == 1) {
        in >> m_start;
        for (auto& w : m_words) in >> w;
        in >> m_text >> m_last;
    } else if (m_mode == 2) {
        in >> m_text1 >> m_text2;
    }
    return 0;
}
