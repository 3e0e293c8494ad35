// A batch for NumberHub's tests: a serial-number database with numbers
// 1000..1000+n-1 not yet verified (plus 999 verified before), a data file
// whose info text is known, and a settings file; and a raw client that
// speaks frames over a plain socket from a chosen local address.
#pragma once

#include "NumberHub/CNumberHubCore.h"

#include "common/CNetSocket.h"
#include "common/CSerial.h"
#include "common/PackTransData.h"
#include "common/SNFrameIO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

namespace hubtest {

inline void MakeDatabase(const std::string& path, uint32_t first, uint32_t count)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* create =
        "CREATE TABLE SNTable(ProgramIndex INTEGER, SNT INTEGER PRIMARY KEY NOT NULL, SNLocation INTEGER, "
        "SNLen INTEGER, UID TEXT, ProgramStatus INTEGER, ProgramStart TIME, ProgramEnd TIME, VerifyStatus INTEGER, "
        "VerifyStart TIME, VerifyEnd TIME, VerifyPassCnt INTEGER, VerifyFailCnt INTEGER)";
    ASSERT_EQ(sqlite3_exec(db, create, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        std::string sql = "INSERT INTO SNTable VALUES(" + std::to_string(i) + "," + std::to_string(first + i) +
                          ",0,4,'',0,'2010','2020',0,'1220','1210',0,0)";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "INSERT INTO SNTable VALUES(0,999,0,4,'',0,'','',1,'','',0,0)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

inline std::string MakeDataFile(const std::string& path, const std::string& info, uint64_t infoLength)
{
    std::vector<uint8_t> header(256, 0);
    CSerial h;
    h << uint32_t(256);
    h.SerialInBuff(4, "QJSN");
    h << uint32_t(4096) << uint32_t(4) << uint64_t(256) << infoLength << uint64_t(256 + info.size()) << uint64_t(8);
    std::copy(h.GetData(), h.GetData() + h.GetLength(), header.begin());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(header.data()), 256);
    f << info << "\x01\x02\x03\x04\x05\x06\x07\x08";
    return path;
}

inline const std::string kInfo =
    "{\n   \"SNGroup\" : \"1\",\n   \"SNInfo\" : [\n      {\n         \"SNLen\" : \"0x4\",\n"
    "         \"SNLocation\" : \"0x100\"\n      }\n   ],\n   \"SNTCalc\" : \"432190\",\n   \"UIDEn\" : \"0\"\n}";

struct Batch {
    support::TempDir dir{"hub"};
    std::string db, bin, config;
    explicit Batch(uint32_t count = 64, int threadCnt = 16, const std::string& info = kInfo)
    {
        db = dir / "batch.db";
        MakeDatabase(db, 1000, count);
        bin = MakeDataFile(dir / "batch.snbin", info, info.size());
        config = dir.File("Config.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =" + std::to_string(threadCnt) + "\n");
    }
};

// A plain socket client of the server.
struct RawClient {
    CNetSocket socket;
    RawClient(int port, const std::string& source = std::string())
    {
        NetStartup();
        socket.Create();
        if (!source.empty()) socket.Bind(source.c_str(), 0);
        connected = socket.Connect("127.0.0.1", port, 2000);
        socket.SetRecvTimeout(3000);
    }
    bool connected = false;
    bool Send(uint8_t pdu, const std::string& payload, uint16_t tag = kSNClientTag)
    {
        return SendSNFrame(socket, tag, pdu, payload.data(), uint32_t(payload.size())) == 0;
    }
    bool SendRaw(const std::vector<uint8_t>& bytes) { return socket.Send(bytes.data(), int(bytes.size())) > 0; }
    // The next frame, or a frame with PDU 0 when none came (closed, timed out).
    PackTransData Next()
    {
        std::vector<uint8_t> buf(kSNFrameMax);
        PackTransData f;
        int n = RecvSNFrame(socket, buf.data());
        lastRecv = n;
        if (n > 0) {
            CSerial s(buf.data(), uint32_t(n));
            f.UnSerial(s);
            raw.assign(buf.begin(), buf.begin() + n);
        }
        return f;
    }
    // Check list with its zero, as the client sends it; the reply text.
    std::string Check(const std::string& list)
    {
        Send(REQUEST_CHECH_SN_C2S, std::string(list.c_str(), list.size() + 1));
        PackTransData f = Next();
        return f.pdu == SEND_SN_CHECK_RET_S2C ? std::string(f.PayloadText().GetString()) : "<none>";
    }
    int lastRecv = 0;
    std::vector<uint8_t> raw;
};

} // namespace hubtest
