/*
 * Collects a batch of records in memory and writes it out as a data file and a matching database.
 * Prepare queries each index, appends the records to m_image and notes the place and CRC of each
 * in m_rows; Generate needs its state 1 and can then run repeatedly, as it changes neither.
 * m_state is the signal between a preparing thread and others: it is stored last, after the data
 * or the error text it stands for.
 */
#include "CSNDBGenerator.h"

#include "CMultiChipSN.h"
#include "CSNDB.h"
#include "SNInfoJson.h"
#include "WriteSNBinFile.h"

#include "common/CSerial.h"
#include "common/Checksum.h"

#include <cstdio>
#include <map>

// Returns 0, the failed state, so that Prepare can end with "return Fail(...)". The text is stored
// before m_state, so whoever sees 0 finds the reason in place.
int CSNDBGenerator::Fail(const CString& text)
{
    m_error = text;
    PrintLog(LOG_ERROR, "%s", text.GetString());
    PrintLog(LOG_ERROR, "Init Failed, Please Check");
    m_state = 0;
    return 0;
}

int CSNDBGenerator::Prepare()
{
    // Set before the data is cleared, so that a Generate starting from here on is refused.
    m_state = -1;
    m_image.clear();
    m_rows.clear();
    m_first.clear();
    m_recordLength = 0;
    if (m_host.FetchScannedSN(kScanDemoText, 0) < 0) return Fail("the generator refused the scanned text");
    std::map<uint32_t, uint32_t> seen;   // SNT -> index
    const uint32_t start = m_host.GetStart();
    // The index has 64 bits because a last index of 4294967295 would make a 32-bit counter wrap to
    // 0 and never end.
    for (uint64_t index = start; index <= m_lastIndex; ++index) {
        CSerial record;
        if (m_host.QuerySN(uint32_t(index), record) < 0) {
            CString t;
            t.Format("Total Number Is Too Large Than Real Number, Start With %u Row, Please Check", unsigned(index));
            return Fail(t);
        }
        const uint32_t length = record.GetLength();
        if (length > kRecordLimit) {
            CString t;
            t.Format("index %u: a record of %u bytes exceeds %u bytes", unsigned(index), length, kRecordLimit);
            return Fail(t);
        }
        // Added in 64 bits, so the sum cannot wrap below the limit.
        if (uint64_t(m_image.size()) + length > kImageLimit) {
            CString t;
            t.Format("index %u: the batch exceeds %u bytes", unsigned(index), kImageLimit);
            return Fail(t);
        }
        SNTableRecord row;
        row.ProgramIndex = uint32_t(index);
        row.SNT = Crc32Stream(record.GetData(), length);
        // SNT is the table's primary key, so a duplicate is caught here, with both indexes named,
        // rather than at the insert. Two empty records also collide.
        auto [it, fresh] = seen.emplace(row.SNT, uint32_t(index));
        if (!fresh) {
            CString t;
            t.Format("index %u and index %u have the same SNT %u", unsigned(it->second), unsigned(index), row.SNT);
            return Fail(t);
        }
        // The place inside the image, taken before the record is appended: records of 40 bytes get
        // 0, 40 and 80. Generate adds what precedes the image in the file.
        row.SNLocation = m_image.size();
        row.SNLen = length;
        row.ProgramStart = "2010";
        row.ProgramEnd = "2020";
        row.VerifyStart = "1220";
        row.VerifyEnd = "1210";
        if (length) m_image.insert(m_image.end(), record.GetData(), record.GetData() + length);
        m_rows.push_back(row);
        m_recordLength = length;
    }
    CSerial first;
    if (m_host.QuerySN(start, first) >= 0 && first.GetLength())
        m_first.assign(first.GetData(), first.GetData() + first.GetLength());
    m_state = 1;
    return 1;
}

// Walks the groups of the first record and adds up the size they claim: 4 bytes for the count,
// then 12 and the data for each. Groups of 16 and 8 bytes give 4 + 28 + 20 = 52; any other record
// length raises the warning.
CString CSNDBGenerator::BuildInfo(int uidEnable, bool* sizeWarning) const
{
    // The groups up to the first one the record does not hold whole.
    std::vector<CSNRecord::Group> groups;
    uint32_t count = 0;
    uint64_t size = 4;
    CSerial s(m_first.data(), uint32_t(m_first.size()));
    try {
        s >> count;
        for (uint32_t g = 0; g < count; ++g) {
            CSNRecord::Group group;
            s >> group.address >> group.size;
            groups.push_back(group);
            size += 12ull + group.size;
            // Skips no more than is left. A group that claims more still adds its full size, so
            // the sum exceeds the record and the warning is raised.
            s.DeleteBuffer(group.size < s.GetLength() ? group.size : s.GetLength());
        }
    } catch (const CQJException&) {
    }
    if (sizeWarning) *sizeWarning = size != m_first.size();
    return SNInfoJson(uidEnable, groups);
}

int CSNDBGenerator::Generate(const CString& path, int uidEnable, bool* sizeWarning)
{
    if (m_state.load() != 1) {
        m_error = m_state.load() < 0 ? "please wait init finished, and try again later" : "init failed, please check it";
        return -1;
    }
    bool warn = false;
    const CString info = BuildInfo(uidEnable, &warn);
    if (sizeWarning) *sizeWarning = warn;
    // Only a warning: the files are written all the same.
    if (warn) PrintLog(LOG_WARNING, "size err");
    SNBinHeader header;
    header.recordLength = m_recordLength;
    header.infoLength = info.GetLength();
    header.dataBytes = m_image.size();
    const CString bin = path + ".snbin", db = path + ".db";
    // The temporary names lie in the same folder as the final ones, so the renames stay within one
    // file system.
    const CString tmpBin = bin + ".tmp", tmpDb = db + ".tmp";
    std::remove(tmpBin.GetString());
    // A database left by an interrupted run already holds SNTable, and creating the table again
    // would fail.
    std::remove(tmpDb.GetString());
    uint64_t position = 0;
    CString error;
    if (!WriteSNBinFile(header, tmpBin, info, m_image.data(), m_image.size(), position, error)) {
        std::remove(tmpBin.GetString());
        m_error = error;
        PrintLog(LOG_ERROR, "%s", error.GetString());
        return -1;
    }
    std::vector<SNTableRecord> rows = m_rows;
    // Done on a copy, so that a second Generate does not shift the rows twice. With an info text
    // of 100 bytes, location 0 becomes 357 and 40 becomes 397.
    for (SNTableRecord& r : rows) r.SNLocation += uint64_t(info.GetLength()) + 257;
    int dbResult;
    {
        // The inner block destroys the writer, which closes the database before its file is
        // removed or renamed.
        CSNDB writer;
        dbResult = writer.CreateAndInsert(tmpDb, rows);
    }
    if (dbResult != 0) {
        std::remove(tmpBin.GetString());
        std::remove(tmpDb.GetString());
        m_error.Format("the database %s could not be written (%d)", db.GetString(), dbResult);
        PrintLog(LOG_ERROR, "%s", m_error.GetString());
        return -1;
    }
    if (std::rename(tmpDb.GetString(), db.GetString()) != 0 || std::rename(tmpBin.GetString(), bin.GetString()) != 0) {
        std::remove(tmpBin.GetString());
        std::remove(tmpDb.GetString());
        m_error.Format("%s or %s could not be replaced", bin.GetString(), db.GetString());
        PrintLog(LOG_ERROR, "%s", m_error.GetString());
        return -1;
    }
    PrintLog(LOG_WARNING, "Generate Success");
    return 0;
}
