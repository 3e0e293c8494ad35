// Site jobs with the serial-number verification server, scripted: Verify
// without parameters or read-back fails, Verify by UID takes the server's
// records; Program sends each passed chip's record to the data file and the
// server, whose insert result decides the chip, and leaves out chips whose
// UID the server reports as repeated. (Verify against NumberHub itself,
// with the client started from its settings window, is in the site
// windows' tests.)
#include "support/SNServerSites.h"

#include "serial/CBuildSNDataFile.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/SerialPorts.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/SNPeer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/JsonText.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

class SiteJobSNVerify : public SNServerSites {};

// Without the server's parameters, or when the programmer sends no
// read-back, the chips are not verified without the server: every socket
// fails and the job reports the code.
TEST_F(SiteJobSNVerify, UncheckedNumbersFailTheJob)
{
    support::SNPeer server;   // answers nothing: no parameter block
    StartSites(1);
    ASSERT_EQ(sites[0]->Run(66), 1);
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    sites[0]->job->SetPorts(nullptr);
    ASSERT_EQ(sites[0]->Run(67), 1);
    EXPECT_TRUE(sites[0]->host.Printed("Verify failed, RtnCode:-49"));
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sites[0]->site.sktResult[p], 4u) << p;

    // Parameters, but a verification list whose group lies outside the
    // chip: the programmer keeps no list and reads nothing back.
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == GET_PARA_C2S)
            r.push_back({SEND_PARA_S2C, "{\"UIDEn\":\"0\",\"SNTCalc\":\"432190\",\"SNGroup\":\"1\","
                                        "\"SNInfo\":[{\"SNLocation\":\"0x7FFF0000\",\"SNLen\":\"0x8\"}]}"});
        return r;
    });
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    support::WaitUntil([&] { return client.ParamsReceived(); });
    ASSERT_TRUE(client.ParamsReceived());
    sites[0]->host.Clear();
    ASSERT_EQ(sites[0]->Run(67), 1);
    EXPECT_TRUE(sites[0]->host.Printed("Verify failed, RtnCode:-49"));
    EXPECT_TRUE(sites[0]->host.Has("the serial numbers were not checked with the server"));
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sites[0]->site.sktResult[p], 4u) << p;
    for (const auto& f : server.Received()) EXPECT_NE(f.pdu, REQUEST_CHECH_SN_C2S);
}

// With the server's UID mode the chips' UIDs go to the server, which sends
// each chip's record with its answer; a record it does not match fails
// that chip.
TEST_F(SiteJobSNVerify, ByUIDTheServerSendsTheRecords)
{
    StartSites(1);
    for (int s = 0; s < 8; ++s) sim.Site(0).SetChipUID(s, {0xC0, uint8_t(s)});
    ASSERT_EQ(sites[0]->Run(66), 1);
    std::map<int, uint32_t> indexOf;
    for (const auto& [position, index] : sim.Site(0).WrittenSN()) indexOf[position] = index;
    ASSERT_EQ(indexOf.size(), 8u);

    // The reply: every socket's record as the chip holds it; socket 3 not matched.
    CSerial part;
    part << uint8_t(0) << uint8_t(0xFF);
    for (int p = 0; p < 8; ++p) {
        const std::vector<uint8_t> bytes = sngen::TestRecordData(indexOf.at(p), 8);
        part << uint8_t(p + 1) << uint32_t(1) << uint64_t(0x200) << uint32_t(bytes.size());
        part.SerialInBuff(uint32_t(bytes.size()), bytes.data());
    }
    CSerial all;
    all << part.GetLength();
    all.SerialInBuff(part.GetLength(), part.GetData());
    const std::string text = "1|1|0|1|1|1|1|1|";
    all.SerialInBuff(uint32_t(text.size()), text.data());
    const std::string reply(reinterpret_cast<const char*>(all.GetData()), all.GetLength());
    support::SNPeer server;
    server.SetScript([reply](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == GET_PARA_C2S)
            r.push_back({SEND_PARA_S2C, "{\"UIDEn\":\"1\",\"SNTCalc\":\"432190\",\"SNGroup\":\"1\","
                                        "\"SNInfo\":[{\"SNLocation\":\"0x200\",\"SNLen\":\"0x8\"}]}"});
        if (f.pdu == REQUEST_CHECK_SN_BY_UID_C2S) r.push_back({SN_CHECK_Ret_BY_UID_S2C, reply});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    support::WaitUntil([&] { return client.ParamsReceived(); });
    ASSERT_TRUE(client.ParamsReceived());
    sites[0]->job->SetPorts(nullptr);

    ASSERT_EQ(sites[0]->Run(67), 1);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sites[0]->site.sktResult[p], p == 2 ? 4u : 2u) << p;
    EXPECT_TRUE(sites[0]->host.Printed("SKT[3]:verify failed, is not matched in database"));
    // The link's UID texts were filled for the Verify, socket numbers 1 to 8.
    std::map<uint32_t, CString> uids;
    for (uint32_t n = 1; n <= 8; ++n) uids[n].Format("C0%02X", n - 1);
    EXPECT_EQ(sites[0]->link.m_mapUID, uids);
    // The UIDs went to the server; nothing was read back from the chips.
    bool byUID = false;
    for (const auto& f : server.Received()) {
        EXPECT_NE(f.pdu, REQUEST_CHECH_SN_C2S);
        byUID = byUID || (f.pdu == REQUEST_CHECK_SN_BY_UID_C2S && std::string(f.PayloadText().GetString()).find("C007") != std::string::npos);
    }
    EXPECT_TRUE(byUID);
}

// Program with the server connected: the records of the passed chips are
// appended to the data file and sent with their rows (PDU 0x41); a chip the
// server refuses (insert result 0) fails and its number is not committed.
TEST_F(SiteJobSNVerify, ProgramWritesEachPassedChipToDataFileAndServer)
{
    support::SNPeer server;
    server.SetScript([](const PackTransData& f) { return ServerAnswer(f, 6); });
    CBuildSNDataFile* builder = ProjectSNDataFile(GProjInfo());
    ASSERT_TRUE(builder);
    SNDataFileDesc desc;
    desc.PathName = CString(dir / "data");
    StartSites(1);
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    // The new data file is announced to the server (PDU 0x40).
    ASSERT_EQ(builder->CreateDestFile(desc), 1);
    ASSERT_TRUE(server.WaitFor(CREATE_SN_FILE_C2S));
    for (const auto& f : server.Received()) {
        if (f.pdu != CREATE_SN_FILE_C2S) continue;
        ASSERT_GT(f.length, 260u);
        const std::string json(reinterpret_cast<const char*>(f.payload.data()) + 260, f.length - 260);
        EXPECT_NE(json.find("\"PathName\""), std::string::npos) << json;
        EXPECT_NE(json.find(dir.str()), std::string::npos) << json;
    }
    sites[0]->job->SetPorts(nullptr);

    ASSERT_EQ(sites[0]->Run(66), 1);
    const SITEINFO& site = sites[0]->site;
    for (int p = 0; p < 8; ++p) EXPECT_EQ(site.sktResult[p], p == 6 ? 4u : 2u) << p;
    EXPECT_EQ(site.passCount[0], 7u);
    EXPECT_EQ(site.failCount[0], 1u);
    // Every chip's record went to the server with its row, in the row's
    // member order, the SNT the CRC-32 of the record.
    std::map<int, uint32_t> sntOf;
    for (const auto& f : server.Received()) {
        if (f.pdu != INSERT_DB_C2S) continue;
        CSerial s(f.payload.data(), f.length);
        uint32_t a = 0, b = 0;
        s >> a >> b;
        ASSERT_EQ(b, 0u);
        const std::string json(reinterpret_cast<const char*>(f.payload.data()) + 8 + a);
        EXPECT_EQ(f.length, 8 + a + json.size() + 1);
        EXPECT_EQ(json.rfind("{\n\t\"ProgramIndex\":\t", 0), 0u) << json;
        Json::Value row;
        ASSERT_TRUE(ParseJsonText(json.c_str(), json.size(), row));
        EXPECT_EQ(row["Cur_Dev"].asString(), site.strAlias.str());
        EXPECT_EQ(row["SNT"].asUInt(), Crc32Stream(f.payload.data() + 8, a));
        sntOf[row["SocketIndex"].asInt()] = row["SNT"].asUInt();
    }
    EXPECT_EQ(sntOf.size(), 8u);
    // The refused chip passed and holds its number, as the others do: none
    // goes back to the queue.
    EXPECT_TRUE(sn->ReuseQueue().empty());
    EXPECT_TRUE(sn->Outstanding().empty());
    builder->Close();
    std::map<uint32_t, int> rows = VerifyStatus(dir / "data.db");
    EXPECT_EQ(rows.size(), 8u);
    for (const auto& [socket, snt] : sntOf) EXPECT_EQ(rows.count(snt), 1u) << socket;
}

// Program with the server connected: the chips' UIDs go to the server
// first (PDU 0x06); a chip whose UID the server reports as repeated gets no
// number and is left out, the others are programmed. A server that does not
// answer stops the job before any number is taken.
TEST_F(SiteJobSNVerify, ProgramLeavesOutChipsWhoseUIDIsRepeated)
{
    StartSites(1);
    for (int s = 0; s < 8; ++s) sim.Site(0).SetChipUID(s, {0xC0, uint8_t(s)});
    std::atomic<bool> answer{true};
    support::SNPeer server;
    server.SetScript([&answer](const PackTransData& f) {
        if (f.pdu != CHECK_REPEAT_UID_C2S) return ServerAnswer(f, -1);
        std::vector<support::SNPeer::Reply> r;
        Json::Value q;
        ParseJsonText(f.PayloadText(), q);
        if (answer)
            r.push_back({CHECK_REPEAT_UID_S2C, "{\"Cur_Dev\":\"" + q["Cur_Dev"].asString() +
                                                   "\",\"List\":[{\"skt_idx\":2,\"Repeat_Ret\":1},"
                                                   "{\"skt_idx\":5,\"Repeat_Ret\":0}]}"});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    JobSite& site = *sites[0];
    site.job->SetPorts(nullptr);

    ASSERT_EQ(site.Run(66), 1);
    EXPECT_TRUE(site.host.Printed("Server return uid check result,there is a repeat, skt=2"));
    for (int p = 0; p < 8; ++p) {
        if (p == 2) EXPECT_NE(site.site.sktResult[p], 2u);
        else EXPECT_EQ(site.site.sktResult[p], 2u) << p;
    }
    std::map<int, uint32_t> written;
    for (const auto& [position, index] : sim.Site(0).WrittenSN()) written[position] = index;
    EXPECT_EQ(written, (std::map<int, uint32_t>{{0, 1}, {1, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}));
    // The question: the site's alias and every chip's UID by socket position.
    std::vector<Json::Value> asked;
    for (const auto& f : server.Received()) {
        if (f.pdu != CHECK_REPEAT_UID_C2S) continue;
        asked.emplace_back();
        ASSERT_TRUE(ParseJsonText(f.PayloadText(), asked.back()));
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["Cur_Dev"].asString(), site.site.strAlias.str());
    ASSERT_EQ(asked[0]["List"].size(), 8u);
    for (Json::ArrayIndex i = 0; i < 8; ++i) {
        char uid[8];
        std::snprintf(uid, sizeof uid, "C0%02X", i);
        EXPECT_EQ(asked[0]["List"][i]["skt_idx"].asUInt(), i);
        EXPECT_EQ(asked[0]["List"][i]["UID"].asString(), uid);
    }

    // No answer: the job fails and takes no number.
    answer = false;
    site.job->SetSNCheckWait(200);
    site.host.Clear();
    const uint32_t next = sn->GetProgramIndex();
    ASSERT_EQ(site.Run(66), 1);
    EXPECT_TRUE(site.host.Printed("check uid repeat: the server did not answer"));
    EXPECT_TRUE(site.host.Printed("Program failed, RtnCode:-49"));
    EXPECT_EQ(sn->GetProgramIndex(), next);
    EXPECT_TRUE(sn->Outstanding().empty());
}

} // namespace
