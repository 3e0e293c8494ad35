// The project-file payloads of the chip options: the first byte picks the
// reader (OPTION, CREATEPARA, DRVTIME, DRVVOLTAGE, CONFIG, extended checksum
// JSON), the rest is its payload. Every reader must end with a result or
// the stream's exception, never a crash or a runaway allocation.
#include "project/CChecksumExtInfo.h"
#include "project/CChipDrvTime.h"
#include "project/CChipDrvVoltage.h"
#include "project/CChipOption.h"
#include "project/CChipSpcBuff.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "project/ProjCreateInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    CSerial in(data + 1, uint32_t(size - 1));
    in.EnableLogFile(0);
    try {
        switch (data[0] % 6) {
        case 0: {
            CChipOption o;
            o.UnSerial(in);
            CSerial out;
            o.Serial(out);
            break;
        }
        case 1: {
            ProjCreateInfo info;
            info.SerialIn(in);
            break;
        }
        case 2: {
            CChipDrvTime t;
            t.SerialIn(in);
            break;
        }
        case 3: {
            CChipDrvVoltage v;
            v.SerialIn(in);
            break;
        }
        case 4: {
            CChipSpcBuff spc;
            spc.SerialIn(in);
            break;
        }
        default: {
            CChecksumExtInfo ext;
            ext.Parse(CString(reinterpret_cast<const char*>(data + 1), int(size - 1)));
            ext.m_valid = 1;
            CString text;
            ext.BuildJson(text);
            ext.AppendShowText(text);
            break;
        }
        }
    } catch (const CQJException&) {
    }
    return 0;
}
