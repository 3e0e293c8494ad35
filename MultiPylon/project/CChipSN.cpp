/*
 * Restores serial-number settings from a stream, reading the mode word first because it decides
 * which fields follow it.
 */
#include "CChipSN.h"

#include "common/CSerial.h"

#include <iterator>

int CChipSN::SerialIn(CSerial& in)
{
    if (in.GetLength() < 4) return 0;
    in >> m_mode;
    if (m_mode == 1) {
        in >> m_start;
        in.SerialOutValues(uint32_t(std::size(m_words)), m_words);
        in >> m_text >> m_last;
    } else if (m_mode == 2) {
        in >> m_text1 >> m_text2;
    }
    return 0;
}
