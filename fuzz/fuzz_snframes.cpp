// Everything of the serial-number server protocol that reads bytes from a
// peer. The first input byte picks the reader, the rest is its input:
// 0 a frame (a parsed frame must serialise back to the same bytes),
// 1 the server's serial numbers by socket (PDU 0x05), 2 the parameter block
// (PDU 0x31), 3 the server's check list (PDU 0x01, without database),
// 4 the programmer's Verify read-back (tag 0x20000305) in each UID mode,
// 5 the server's parameter handler over a data file of these bytes,
// 6 insert and repeat-UID results (PDUs 0x08, 0x07).
#include "NumberHub/CNumberHubCore.h"
#include "serial/CSNClientMng.h"
#include "serial/SNServerReports.h"

#include "common/CSerial.h"
#include "common/PackTransData.h"
#include "devlink/CDevNet.h"
#include "support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t road = data[0] % 7;
    const uint8_t* p = data + 1;
    const uint32_t n = uint32_t(size - 1);
    auto frame = [&](uint8_t pdu) {
        PackTransData f;
        f.Set(kSNServerTag, pdu, p, n);
        return f;
    };
    CSNClientMng& client = CSNClientMng::GetInstance();
    switch (road) {
    case 0: {
        CSerial in(p, n);
        PackTransData f;
        if (f.UnSerial(in)) {
            CSerial out;
            if (!f.Serial(out) || out.GetLength() > n || std::memcmp(out.GetData(), p, out.GetLength()) != 0)
                std::abort();
        } else if (f.length || !f.payload.empty()) {
            std::abort();
        }
        break;
    }
    case 1: {
        client.HandleUIDCheckRet(frame(SN_CHECK_Ret_BY_UID_S2C));
        std::vector<uint8_t> sockets;
        std::vector<SNSocketRecord> records;
        client.TakeSocketRecords(sockets, records);
        if (sockets.size() != records.size() || sockets.size() > 8) std::abort();
        break;
    }
    case 2:
        client.GetRequestSNPara(frame(SEND_PARA_S2C));
        if (client.ParamsReceived() && client.GetBatchParams().size() > n) std::abort();
        client.Shutdown();
        break;
    case 3: {
        static CNumberHubCore core(nullptr);
        PackTransData f = frame(REQUEST_CHECH_SN_C2S);
        core.HandleSN(f);
        if (f.pdu != SEND_SN_CHECK_RET_S2C) std::abort();
        for (uint8_t b : f.payload)
            if (b != '|' && b != '-' && b != '0' && b != '1') std::abort();   // no database: -1 or 0 only
        break;
    }
    case 4: {
        CDevNet link;
        link.m_mapUID[1] = "AB";
        for (const char* mode : {"0", "1", ""}) {
            CString text;
            BuildSNCheckText(&link, n, n ? p : nullptr, mode, text);
        }
        break;
    }
    case 5: {
        static support::TempDir dir("fuzzsn");
        static CNumberHubCore core(nullptr);
        const std::string path = dir / "fuzz.snbin";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(p), n);
        core.SetDataFile(path.c_str());
        PackTransData f = frame(GET_PARA_C2S);
        if (core.HandleGetPara(f) && (f.pdu != SEND_PARA_S2C || f.length > kSNPayloadMax || f.length > n))
            std::abort();
        break;
    }
    case 6: {
        client.HandleInsertDBResult(frame(SERVER_INSERT_DB_RESULT_S2C));
        client.HandleRepeatUIDCheckRet(frame(CHECK_REPEAT_UID_S2C));
        client.Shutdown();
        break;
    }
    }
    return 0;
}
