// The data file's messages to the verification server: the description of
// a new file (PDU 0x40) and a programmed socket's row (PDU 0x41) with its
// insert result coming back; the loaded project's data file, its folder
// made, read back byte by byte against what the server was sent.
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/SNServerRequests.h"
#include "serial/SerialPorts.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/JsonText.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/SNDataFileReader.h"
#include "support/ProgramFolderCopy.h"
#include "support/SNPeer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The message is built without a server and taken apart by offset: 256 header bytes, a four-byte
// description length, the description's JSON, then the info text. The length is needed because
// nothing else marks where the first text ends and the second starts.
TEST(SNRequests, CreateFilePayloadLayout)
{
    // Each header byte holds its own index, so a shifted, swapped or repeated byte shows in the
    // comparison below.
    uint8_t header[256];
    for (int i = 0; i < 256; ++i) header[i] = uint8_t(i);
    // The quotes in the chip's name make the escaping count: put in raw they would end the JSON
    // string early and the parse below would fail.
    SNDataFileDesc desc{"/opt/sn/tmp", "W25Q\"64\"", "ADP-1", "0x0000ABCD", "SnPlugTest"};
    const CString info = "{\"UIDEn\":\"0\"}";
    std::vector<uint8_t> p = CreateFilePayload(header, desc, info);
    ASSERT_GE(p.size(), 260u);
    EXPECT_TRUE(std::equal(header, header + 256, p.begin()));
    CSerial s(p.data() + 256, 4);
    uint32_t d = 0;
    s >> d;
    // The total is checked exactly, so the message has no room for padding or a closing zero that
    // d does not count. The texts can be cut out by d alone.
    ASSERT_EQ(p.size(), 260 + d + info.GetLength());
    const std::string json(p.begin() + 260, p.begin() + 260 + d);
    // The five members in their order, values escaped.
    size_t at = 0;
    // Each search starts where the last key was found, so a key that stands earlier than its place
    // in the list is not found and fails the test.
    for (const char* key : {"PathName", "ChipName", "AdpName", "CheckSum", "SNGen"}) {
        size_t k = json.find(std::string("\"") + key + "\"", at);
        ASSERT_NE(k, std::string::npos) << key;
        at = k;
    }
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(json.c_str(), json.size(), root));
    EXPECT_EQ(root["ChipName"].asString(), "W25Q\"64\"");
    EXPECT_EQ(std::string(p.end() - long(info.GetLength()), p.end()), info.GetString());
}

// One row goes the full circle: it is written for socket 5 of Site-A, reaches the peer as two
// lengths, two blocks and a JSON text, and the peer's answer is then taken from the client under
// the same device and socket.
TEST(SNRequests, RowGoesToTheServerAndItsInsertResultComesBack)
{
    support::SNPeer server;
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == INSERT_DB_C2S) {
            // The server answers for the device and socket of the row.
            CSerial s(f.payload.data(), f.length);
            // The two lengths at the front are all that tells where the JSON starts: here 8 + 18 +
            // 2 = 28. The string is then read up to its zero, so the row must arrive with one.
            uint32_t a = 0, b = 0;
            s >> a >> b;
            std::string json(reinterpret_cast<const char*>(f.payload.data()) + 8 + a + b);
            Json::Value row;
            ParseJsonText(json.c_str(), json.size(), row);
            // The socket index goes in without quotes and so comes back as a number:
            // {"Cur_Dev":"Site-A","SktIdx":5,"InsertResult":1}. Device and index are copied from
            // the row, so the result is filed under the socket that sent it.
            r.push_back({SERVER_INSERT_DB_RESULT_S2C, "{\"Cur_Dev\":\"" + row["Cur_Dev"].asString() +
                                                          "\",\"SktIdx\":" + row["SocketIndex"].asString() +
                                                          ",\"InsertResult\":1}"});
        }
        return r;
    });
    InstallSerialPorts(GDevMng(), GProjInfo());
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));

    SNDataItem item;
    // Eighteen bytes laid out as a record of one group, low byte first: the count 1 in four bytes,
    // the address 0x100 in eight, the length 2 in four, then the data AB CD.
    item.block1 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0xAB, 0xCD};
    item.block2 = {9, 9};
    item.info.ProgramIndex = 42;
    item.info.UID = "00FF";
    WriteDataToSNBuildFile(GProjInfo(), 5, "Site-A", item);

    ASSERT_TRUE(server.WaitFor(INSERT_DB_C2S));
    PackTransData sent;
    for (const auto& f : server.Received())
        if (f.pdu == INSERT_DB_C2S) sent = f;
    // The two lengths and both blocks take 28 bytes. The size must be above that before the fixed
    // offsets below may be used.
    ASSERT_GT(sent.length, 8u + 18 + 2);
    EXPECT_EQ(sent.payload.back(), 0);   // the JSON with its zero
    EXPECT_EQ(std::vector<uint8_t>(sent.payload.begin() + 8, sent.payload.begin() + 26), item.block1);
    EXPECT_EQ(std::vector<uint8_t>(sent.payload.begin() + 26, sent.payload.begin() + 28), item.block2);
    Json::Value row;
    // strlen needs the closing zero looked at above; the JSON has no length field of its own in
    // the message.
    const char* json = reinterpret_cast<const char*>(sent.payload.data()) + 28;
    ASSERT_TRUE(ParseJsonText(json, strlen(json), row));
    EXPECT_EQ(row["ProgramIndex"].asInt(), 42);
    EXPECT_EQ(row["UID"].asString(), "00FF");
    EXPECT_EQ(row["SocketIndex"].asInt(), 5);
    EXPECT_EQ(row["Cur_Dev"].asString(), "Site-A");
    // These members were not set in the item, so only their presence is asked for: a row carries
    // its full set of members even where nothing was measured.
    for (const char* key : {"SNT", "SNLocation", "SNLen", "ProgramStatus", "ProgramStart", "ProgramEnd",
                            "VerifyStatus", "VerifyStart", "VerifyEnd", "VerifyPassCnt", "VerifyFailCnt"})
        EXPECT_TRUE(row.isMember(key)) << key;

    // The answer arrives some time after the row went out, so the client is asked again until it
    // has one for this device and socket. The number 1 of the reply is handed out as the text "1".
    CString result;
    support::WaitUntil([&] { return client.TakeInsertResult("Site-A", 5, result); });
    EXPECT_EQ(result, "1");
}

// The row as the server reads it: members in the row's order, cJSON's
// formatted layout, unsigned values exact up to 64 bits, texts escaped.
TEST(SNRequests, RowJsonAndPayloadLayout)
{
    // The values sit at the edges where a wrong type shows: 0xFFFFFFFF would print as -1 if taken
    // as signed 32-bit, and 2^64 - 1 would be rounded if it went through a double.
    SNTableRecord row;
    row.ProgramIndex = 42;
    row.SNT = 0xFFFFFFFFu;
    row.SNLocation = 0xFFFFFFFFFFFFFFFFull;
    row.SNLen = 8;
    row.UID = "00\"FF";
    row.ProgramStatus = -1;
    row.ProgramStart = "2026-12-15 02:00:00";
    row.VerifyPassCnt = 3;
    row.VerifyFailCnt = -2;
    CString json;
    // Socket and device are arguments, not fields of the row, and come last in the text. Fields
    // left unset above still appear, as "" for ProgramEnd and 0 for VerifyStatus.
    ASSERT_EQ(GetUpdateDBInfoJson(GProjInfo(), json, 5, "Site-A", row), 0);
    EXPECT_EQ(json, "{\n"
                    "\t\"ProgramIndex\":\t42,\n"
                    "\t\"SNT\":\t4294967295,\n"
                    "\t\"SNLocation\":\t18446744073709551615,\n"
                    "\t\"SNLen\":\t8,\n"
                    "\t\"UID\":\t\"00\\\"FF\",\n"
                    "\t\"ProgramStatus\":\t-1,\n"
                    "\t\"ProgramStart\":\t\"2026-12-15 02:00:00\",\n"
                    "\t\"ProgramEnd\":\t\"\",\n"
                    "\t\"VerifyStatus\":\t0,\n"
                    "\t\"VerifyStart\":\t\"\",\n"
                    "\t\"VerifyEnd\":\t\"\",\n"
                    "\t\"VerifyPassCnt\":\t3,\n"
                    "\t\"VerifyFailCnt\":\t-2,\n"
                    "\t\"SocketIndex\":\t5,\n"
                    "\t\"Cur_Dev\":\t\"Site-A\"\n"
                    "}");
    // Parsed back as well, since the text could match digit for digit and still have to survive
    // the reader: the 64-bit location must come out unrounded.
    Json::Value parsed;
    ASSERT_TRUE(ParseJsonText(json.GetString(), size_t(json.GetLength()), parsed));
    EXPECT_EQ(parsed["SNLocation"].asUInt64(), 0xFFFFFFFFFFFFFFFFull);

    // Blocks of 16 and 0 bytes and a 300-byte row: 8 + 16 + 300 + 1.
    SNDataItem item;
    // The second block stays empty, which still costs its four length bytes but adds nothing
    // between the first block and the text.
    item.block1.assign(16, 0xA5);
    const CString text(std::string(300, 'x'));
    const std::vector<uint8_t> p = InsertRowPayload(item, text);
    ASSERT_EQ(p.size(), 325u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 8), (std::vector<uint8_t>{16, 0, 0, 0, 0, 0, 0, 0}));
    // The text starts at 8 + 16 + 0 = 24, directly behind the first block.
    EXPECT_EQ(p[24], 'x');
    EXPECT_EQ(p.back(), 0);
}

// Having no server is not an error for the caller: both calls return 0, so programming can go on
// without one. The UID requests to the server differ here and return -1 when off-line.
TEST(SNRequests, NothingGoesWhileOffLine)
{
    uint8_t header[256] = {};
    EXPECT_EQ(SendCreateFileCMDToServer(header, SNDataFileDesc{}, "{}"), 0);
    InstallSerialPorts(GDevMng(), GProjInfo());
    EXPECT_EQ(WriteDataToSNBuildFile(GProjInfo(), 0, "S", SNDataItem{}), 0);
}

// The SN settings closed with a generator while the client is connected:
// tools/sndatafile is made in a program folder without it, the server gets
// the file's header, description and info, and each programmed socket's row
// reaches it with the location and length of the row written locally.
TEST(SNRequests, LoadedProjectsDataFileAndRowsReachTheServer)
{
    // The environment has to name the folder of the built programs, since the generator is copied
    // from there; without it the test stops here.
    const char* bin = std::getenv("MP_BIN_DIR");
    ASSERT_TRUE(bin);
    support::TempDir dir("sndatafile");
    ASSERT_TRUE(support::CopyProgramEntry(bin, dir.str(), "sngen"));
    // Set before the generator is loaded and the data file made, because the paths checked below
    // lie under this folder: the test then writes into its temporary folder only.
    SetAppDir(dir.str());
    support::SNPeer server;
    InstallSerialPorts(GDevMng(), GProjInfo());
    CMultiChipSN* host = ProjectSNHost(GProjInfo());
    ASSERT_NE(host, nullptr);
    const auto blob = sngen::TestBlob().Bytes();   // one group of 8 bytes at 0x100
    // The return values do not follow one rule: 1 is success for loading the generator and for its
    // settings, while 0 is success for the preparation that follows.
    ASSERT_EQ(host->LoadSNGenerator("SnPlugTest"), 1);
    ASSERT_EQ(host->SetSettingsBlob(blob.data(), uint32_t(blob.size())), 1);
    ASSERT_EQ(host->PrepareWindowless(""), 0);
    ASSERT_TRUE(host->SetRange(1, 100, 1));
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    // The connection is made in the background. The file must not be generated before it stands,
    // because a description sent while off-line is dropped and the wait for it below would fail.
    support::WaitUntil([&] { return client.IsConnected(); });
    ASSERT_TRUE(client.IsConnected());

    CProjInfo& project = GProjInfo();
    project.m_strProjName = "demo";
    project.m_chipData.m_chip.name = "W25Q128JVSIQ";
    project.m_chipData.m_chip.adapter = "ADP-8X-SOP8-208";
    project.m_options.m_checksum = 0x1234;
    // One call does both halves under test: it writes the local file and sends its description.
    // The project fields set above have to be in place by then, as the description is made from
    // them.
    project.GenerateSNDataFile();
    ASSERT_TRUE(server.WaitFor(CREATE_SN_FILE_C2S));
    const std::string base = dir.str() + "/tools/sndatafile/tmp";
    auto readAll = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    };
    const support::SNDataFile created = support::ReadSNDataFile(readAll(base + ".bin"));
    ASSERT_TRUE(created.ok);
    // A record of one group: 4 bytes of group count, 12 of address and length, 8 of data, 24 in
    // all. The second row's location is therefore info length + 257 + 48.
    const uint32_t record = 4 + 12 + 8;
    EXPECT_EQ(created.recordLength, record);
    EXPECT_EQ(created.dataBytes, 0u);
    EXPECT_EQ(support::JsonKeys(created.info),
              (std::vector<std::string>{"UIDEn", "SNTCalc", "SNGroup", "SNInfo", "SNLocation", "SNLen"}));
    Json::Value info;
    ASSERT_TRUE(ParseJsonText(created.info.c_str(), created.info.size(), info));
    EXPECT_EQ(info["SNGroup"].asString(), "1");
    EXPECT_EQ(info["SNInfo"][0]["SNLocation"].asString(), "0x100");
    EXPECT_EQ(info["SNInfo"][0]["SNLen"].asString(), "0x8");

    PackTransData create;
    for (const auto& f : server.Received())
        if (f.pdu == CREATE_SN_FILE_C2S) create = f;
    const std::vector<uint8_t> sent(create.payload.begin(), create.payload.begin() + create.length);
    ASSERT_GT(sent.size(), 260u);
    // The file is read here, before any row is appended, so that its header is compared in the
    // state in which it was sent.
    const std::vector<uint8_t> file = readAll(base + ".bin");
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 256, file.begin()));
    const uint32_t d = uint32_t(support::LittleEndian(sent.data() + 256, 4));
    ASSERT_EQ(sent.size(), 260 + d + created.info.size());
    const std::string description(sent.begin() + 260, sent.begin() + 260 + d);
    EXPECT_EQ(support::JsonKeys(description),
              (std::vector<std::string>{"PathName", "ChipName", "AdpName", "CheckSum", "SNGen"}));
    Json::Value desc;
    ASSERT_TRUE(ParseJsonText(description.c_str(), description.size(), desc));
    // The path goes out without an extension, as the .bin file and the .db file share this base.
    EXPECT_EQ(desc["PathName"].asString(), base);
    // The check sum is text, filled up to eight hex digits: 0x1234 becomes 0x00001234.
    EXPECT_EQ(desc["CheckSum"].asString(), "0x00001234");
    EXPECT_EQ(desc["SNGen"].asString(), "SnPlugTest");
    EXPECT_EQ(std::string(sent.begin() + 260 + d, sent.end()), created.info);

    // Two programmed sockets: each row the server gets is the local row.
    for (uint32_t index : {1u, 2u}) {
        SNDataItem item;
        CSerial bytes;
        ASSERT_EQ(host->QuerySN(index, bytes), int(record));
        // The whole generated record, group count included, becomes the first block; the second
        // stays empty. The 24 bytes appended to the file are thus the same bytes the server gets.
        item.block1.assign(bytes.GetData(), bytes.GetData() + bytes.GetLength());
        item.info.ProgramIndex = index;
        item.info.ProgramStatus = 1;
        EXPECT_EQ(WriteDataToSNBuildFile(project, int(index), "Site-A", item), 0);
    }
    ASSERT_TRUE(server.WaitFor(INSERT_DB_C2S, 2));
    std::vector<Json::Value> rows;
    for (const auto& f : server.Received()) {
        if (f.pdu != INSERT_DB_C2S) continue;
        const uint32_t r = uint32_t(support::LittleEndian(f.payload.data(), 4));
        const uint32_t b = uint32_t(support::LittleEndian(f.payload.data() + 4, 4));
        // The string below is read up to a zero, so this check has to stop the test first if the
        // payload does not end in one.
        ASSERT_EQ(f.payload[f.length - 1], 0);
        // With a block of 24 bytes and an empty one the text starts at 8 + 24 + 0 = 32.
        const std::string json(reinterpret_cast<const char*>(f.payload.data()) + 8 + r + b);
        EXPECT_EQ(support::JsonKeys(json),
                  (std::vector<std::string>{"ProgramIndex", "SNT", "SNLocation", "SNLen", "UID", "ProgramStatus",
                                            "ProgramStart", "ProgramEnd", "VerifyStatus", "VerifyStart", "VerifyEnd",
                                            "VerifyPassCnt", "VerifyFailCnt", "SocketIndex", "Cur_Dev"}));
        rows.emplace_back();
        ASSERT_TRUE(ParseJsonText(json.c_str(), json.size(), rows.back()));
    }
    ASSERT_EQ(rows.size(), 2u);
    const support::SNDataFile appended = support::ReadSNDataFile(readAll(base + ".bin"));
    ASSERT_TRUE(appended.ok);
    EXPECT_EQ(appended.dataBytes, 2u * record);
    sqlite3* db = nullptr;
    // Opened for reading only, so a missing database is an error here and is not quietly created
    // empty.
    ASSERT_EQ(sqlite3_open_v2((base + ".db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Sorted by ProgramIndex to pair with the messages, which were sent for index 1 and then 2:
    // the n-th local row is held against the n-th message.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ProgramIndex, SNT, SNLocation, SNLen FROM SNTable ORDER BY ProgramIndex",
                                 -1, &st, nullptr),
              SQLITE_OK);
    size_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW && n < rows.size()) {
        const Json::Value& row = rows[n];
        EXPECT_EQ(row["ProgramIndex"].asInt64(), sqlite3_column_int64(st, 0));
        EXPECT_EQ(row["SNT"].asInt64(), sqlite3_column_int64(st, 1));
        EXPECT_EQ(row["SNLocation"].asInt64(), sqlite3_column_int64(st, 2));
        EXPECT_EQ(row["SNLen"].asInt64(), sqlite3_column_int64(st, 3));
        // The rule of the incremental builder: info length + 257 + the bytes
        // appended with this record.
        EXPECT_EQ(row["SNLocation"].asUInt64(), created.info.size() + 257 + (n + 1) * record);
        EXPECT_EQ(row["SNLen"].asUInt(), record);
        // Records lie one behind the other without gaps, so row n takes bytes 24n to 24n + 23 of
        // the data. SNT is the check sum of exactly these bytes, which ties the database row to
        // the file.
        const std::vector<uint8_t> stored(appended.data.begin() + long(n * record),
                                          appended.data.begin() + long((n + 1) * record));
        EXPECT_EQ(row["SNT"].asUInt(), Crc32Stream(stored.data(), record));
        EXPECT_EQ(row["ProgramStatus"].asInt(), 1);
        ++n;
    }
    // The statement has to go first: SQLite refuses to close a connection that still has an
    // unfinished one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The loop also ends quietly on too few rows or a failed step; this count makes that a
    // failure.
    EXPECT_EQ(n, 2u);
}

} // namespace
