/*
 * Follows import file settings from text properties to stored records and reports. FileImportTable
 * takes "{number}{value}" properties and serializes its entries; CImportFilesInfo reads that
 * payload, or the older single record, and renders it as text, log lines, HTML and JSON. Tests
 * that set properties first create a ProgramFolder, because a new entry takes its default parser
 * from the settings there. Others fill the public members directly to reach one reader or
 * formatter alone.
 */
#include "support/BufTestUtil.h"
#include "project/CImportFilesInfo.h"
#include "project/FileImportTable.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>
#include <json/json.h>

using namespace buftest;

namespace {
using CapturedTable = Captured<FileImportTable>;

// Keeps only the texts, in the order logged, so that they can be checked by index. Tests that care
// about the level look at the captured lines themselves.
std::vector<std::string> Lines(const CapturedLog& log)
{
    std::vector<std::string> v;
    for (const auto& l : log.lines) v.push_back(l.text);
    return v;
}
} // namespace

TEST(FileImportTable, PropertiesByName)
{
    ProgramFolder pf;   // no HostLink.ini: new files get "AutoCheck"
    CapturedTable t;
    // Names match regardless of case. Addresses and lengths are hexadecimal with or without 0x,
    // and surrounding blanks are dropped: "1000" gives 0x1000 and " 200 " gives 0x200.
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"FilePath", "{1}{/data/a%d.hex}"}, {"fileformat", "{1}{Intel Hex}"}, {"BUFFERADDRESS", "{1}{1000}"},
        {"FileAddress", "{1}{0x1000}"},     {"LoadLength", "{1}{ 200 }"},     {"BufferVirgin", "{1}{0}"},
        {"WordAddress", "{2}{FALSE}"},      {"Swap", "{1}{b+w}"},             {"Swap", "{2}{B+W Swap}"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.SetImportProperty(c.name, c.value), 0) << c.name;
    // Nine calls leave two entries, since properties with the same file number go to the same
    // entry.
    ASSERT_EQ(t.GetCount(), 2u);
    const FileImportEntry& a = t.files[0];
    EXPECT_EQ(a.fileNumber, 1u);
    EXPECT_EQ(a.filePath, "/data/a%d.hex");
    EXPECT_EQ(a.parser, "Intel Hex");
    EXPECT_EQ(a.bufferAddress, 0x1000u);
    EXPECT_EQ(a.fileAddress, 0x1000u);
    EXPECT_EQ(a.loadLength, 0x200u);
    EXPECT_EQ(a.bufferVirgin, 1);
    EXPECT_EQ(a.swap, 3u);
    const FileImportEntry& b = t.files[1];
    EXPECT_EQ(b.fileNumber, 2u);
    // FALSE is stored as 2, not 0, so wordAddress must not be tested as a plain boolean.
    EXPECT_EQ(b.wordAddress, 2u);
    EXPECT_EQ(b.swap, 4u);   // "B+W Swap" is not a swap text
    EXPECT_EQ(b.parser, "AutoCheck");
    EXPECT_TRUE(t.lines.empty());

    EXPECT_EQ(FileImportTable::GetPropertyName(2), "BufferAddress");
    // Index 8 lies past the last property: the name is empty, and setting a property by that index
    // is refused.
    EXPECT_EQ(FileImportTable::GetPropertyName(8), "");
    EXPECT_EQ(t.SetFileProperty(8, 1, "x"), rcode::project::kBadProperty);
}

TEST(FileImportTable, RefusedProperties)
{
    ProgramFolder pf;
    CapturedTable t;
    // The value has no closing brace; the next call has a file number that is not numeric. Both
    // are refused before an entry is made.
    EXPECT_EQ(t.SetImportProperty("FilePath", "{1}{a"), rcode::project::kBadProperty);
    EXPECT_EQ(t.lines.back().text, "Property Value Is Invalid, Please Check First");
    EXPECT_EQ(t.SetImportProperty("FilePath", "{x}{a}"), rcode::project::kBadProperty);
    EXPECT_EQ(t.SetImportProperty("Colour", "{1}{red}"), rcode::project::kBadProperty);
    EXPECT_EQ(t.lines.back().text, "Property Name=Colour Not Support Yet, Please Check First");
    // A number that does not read as one is refused, not taken in part.
    EXPECT_EQ(t.SetImportProperty("BufferAddress", "{3}{12G0}"), rcode::project::kBadProperty);
    EXPECT_EQ(t.lines.back().text, "Add FileIdx=3 Fail, Value=12G0");
    for (const auto& l : t.lines) EXPECT_EQ(l.level, LOG_ERROR);
    // A refused property leaves no half-made entry behind, not even for file 3, whose number was
    // readable.
    EXPECT_EQ(t.GetCount(), 0u);
}

TEST(FileImportTable, DefaultParserFromHostLinkSettings)
{
    ProgramFolder pf;
    // Has to be written before the first property is set, because that call creates the entry and
    // gives it the default parser.
    pf.WriteFile("mes/HostLink.ini", "[Config]\r\nFileParserDefault=Binary\r\n");
    FileImportTable t;
    ASSERT_EQ(t.SetImportProperty("FilePath", "{4}{x.bin}"), 0);
    // File number 4 sits at index 0: entries are stored in order of creation, not by their number.
    EXPECT_EQ(t.files[0].parser, "Binary");
}

TEST(ImportFiles, MultiFilesPayloadRoundTrip)
{
    ProgramFolder pf;
    FileImportTable t;
    // The table's mode comes back as clearMode on the reading side.
    t.mode = 2;
    t.SetImportProperty("FilePath", "{1}{C:\\img\\boot.bin}");
    t.SetImportProperty("FileFormat", "{1}{Auto}");
    t.SetImportProperty("WordAddress", "{1}{TRUE}");
    t.SetImportProperty("FilePath", "{2}{app.hex}");
    t.SetImportProperty("FileFormat", "{2}{Intel Hex}");
    t.SetImportProperty("FileAddress", "{2}{10}");
    // 36 one-bits, to show that the length is kept as a 64-bit value.
    t.SetImportProperty("LoadLength", "{2}{FFFFFFFFF}");
    t.SetImportProperty("Swap", "{2}{Word Swap}");
    CSerial s;
    ASSERT_EQ(t.SerialFilesInfo(s), 0);

    CImportFilesInfo info;
    ASSERT_EQ(info.ReadMultiFilesInfo(s), 1);
    // Nothing may be left over, or whatever follows in the same stream would be read from the
    // wrong place.
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(info.m_multi.present, 1);
    EXPECT_EQ(info.m_multi.version, 1);
    EXPECT_EQ(info.m_multi.clearMode, 2);
    ASSERT_EQ(info.m_multi.files.size(), 2u);
    const ImportFileRec& a = info.m_multi.files[0];
    EXPECT_EQ(a.filePath, "C:\\img\\boot.bin");
    EXPECT_EQ(a.flags, 3u);   // detection and word addressing
    // File 1 was given no swap, which travels as 4.
    EXPECT_EQ(a.swapType, 4u);
    const ImportFileRec& b = info.m_multi.files[1];
    EXPECT_EQ(b.parser, "Intel Hex");
    // Flag 4 records that an address was given at all, which the address value by itself could not
    // show. Neither detection nor word addressing was asked for, so their bits stay clear.
    EXPECT_EQ(b.flags, 4u);   // a file address was given
    EXPECT_EQ(b.fileAddress, 0x10u);
    EXPECT_EQ(b.loadLength, 0xFFFFFFFFFull);
    EXPECT_EQ(b.swapType, 2u);
}

TEST(ImportFiles, ShortPayloadKeepsWhatWasRead)
{
    FileImportTable t;
    t.files.resize(2);
    t.files[0].filePath = "one";
    t.files[1].filePath = "two";
    CSerial full;
    ASSERT_EQ(t.SerialFilesInfo(full), 0);
    // Three bytes less cut into the second record only. The first stays in the list, but the
    // result is 0 and present stays 0, so callers must check one of these and not just the file
    // count.
    CSerial cut(full.GetData(), full.GetLength() - 3);
    CImportFilesInfo info;
    EXPECT_EQ(info.ReadMultiFilesInfo(cut), 0);
    ASSERT_EQ(info.m_multi.files.size(), 1u);
    EXPECT_EQ(info.m_multi.present, 0);
}

TEST(ImportFiles, OneAndThreeFiles)
{
    CImportFilesInfo info;
    info.m_multi.files.resize(1);
    info.m_multi.files[0].filePath = "/d/only.bin";
    info.m_multi.files[0].bufferAddress = 0x100;
    // A single file is reported by its path. With three files the name is empty, since no one path
    // stands for all.
    EXPECT_EQ(info.GetImportFileName(), "/d/only.bin");
    EXPECT_EQ(info.GetImportFileCount(), 1);
    EXPECT_EQ(info.GetImportFilesText(), "Address:0x100, File1:/d/only.bin");

    info.m_multi.files.resize(3);
    // The percent sign must come out unchanged in each report, so paths may not be used as format
    // strings.
    info.m_multi.files[1].filePath = "b%s";
    // Holds the characters HTML must escape: the page shows &lt;c&amp;d&gt;, while text and JSON
    // keep the path as it is.
    info.m_multi.files[2].filePath = "<c&d>";
    info.m_multi.files[2].bufferAddress = 0x1FFFFFFFF;
    EXPECT_EQ(info.GetImportFileName(), "");
    EXPECT_EQ(info.GetImportFileCount(), 3);
    EXPECT_EQ(info.GetImportFilesText(),
              "Address:0x100, File1:/d/only.bin\r\nAddress:0x0, File2:b%s\r\nAddress:0x1FFFFFFFF, File3:<c&d>");

    CapturedLog log;
    EXPECT_EQ(info.PrintMultiFilesInfo(&log), 0);
    auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u + 3 * 10);
    EXPECT_EQ(lines[0], "Version:1.0");
    EXPECT_EQ(lines[1], "Clear Buffer With Data:Disable");
    EXPECT_EQ(lines[2], "---------Original file[0]--------");
    EXPECT_EQ(lines[12], "---------Original file[1]--------");
    EXPECT_EQ(lines[13], "FilePath:b%s");
    EXPECT_EQ(lines[22], "---------Original file[2]--------");
    EXPECT_EQ(lines[28], "BufferAddr:0x1FFFFFFFF");
    EXPECT_EQ(lines[30], "LoadLength:0x0 (0 means whole file)");
    EXPECT_EQ(lines[31], "SwapType:No Swap");

    CString html;
    info.GetMultiFilesInfoHtml(html);
    EXPECT_NE(html.Find("Original File[2]: &lt;c&amp;d&gt;</td>"), -1);
    EXPECT_NE(html.Find("Original File[1]: b%s</td>"), -1);
    // Find returns -1 when the text is absent, so this demands that the raw path appears nowhere
    // in the page.
    EXPECT_EQ(html.Find("<c&d>"), -1);
    EXPECT_NE(html.Find("width:60%;"), -1);
    EXPECT_NE(html.Find("<tr><td width=\"25%\">Version:</td><td>1.0</td></tr>\r\n"), -1);
    EXPECT_EQ(html.Right(7), "<br/>\r\n");

    Json::Value v;
    info.GetMultiFilesInfoJson(v);
    EXPECT_EQ(v["Version"].asString(), "1.0");
    EXPECT_EQ(v["ClearBufferWithData"].asString(), "Disable");
    ASSERT_EQ(v["OrgFiles"].size(), 3u);
    EXPECT_EQ(v["OrgFiles"][1]["FileName"].asString(), "b%s");
    // Addresses are JSON strings in hexadecimal, not numbers.
    EXPECT_EQ(v["OrgFiles"][2]["BufferAddr"].asString(), "0x1FFFFFFFF");
    EXPECT_EQ(v["OrgFiles"][0]["AutoDetectEn"].asString(), "FALSE");
    EXPECT_EQ(v["OrgFiles"][0]["SwapType"].asString(), "No Swap");
}

TEST(ImportFiles, OlderFileInfoRecord)
{
    CSerial s;
    // The older record is a path, three 64-bit values and a 32-bit value, then six 32-bit values
    // and a list count. With a count of 0, the path itself is the one file.
    s << CString("old.bin") << uint64_t(1) << uint64_t(2) << uint64_t(3) << uint32_t(0);
    for (int i = 0; i < 6; ++i) s << uint32_t(i);
    s << uint32_t(0);
    CImportFilesInfo info;
    EXPECT_EQ(info.ReadFileInfo(s), 1);
    EXPECT_EQ(info.GetImportFileCount(), 1);
    EXPECT_EQ(info.GetImportFileName(), "old.bin");
    CapturedLog log;
    info.PrintFilesInfo(&log);
    EXPECT_EQ(Lines(log), std::vector<std::string>{"Original file : old.bin"});
    CString html;
    info.GetFilesInfoHtml(html);
    EXPECT_NE(html.Find("<tr><td>File[0]:</td><td>old.bin</td></tr>\r\n"), -1);

    CSerial list;
    list << CString("") << uint64_t(0) << uint64_t(0) << uint64_t(0) << uint32_t(1);
    for (int i = 0; i < 6; ++i) list << uint32_t(0);
    // Two list entries, each an address followed by a path.
    list << uint32_t(2) << uint64_t(0x10) << CString("x.bin") << uint64_t(0x20) << CString("y.bin");
    ASSERT_EQ(info.ReadFileInfo(list), 1);
    // The same object is read into twice: the new list replaces old.bin instead of adding to it.
    EXPECT_EQ(info.GetImportFileCount(), 2);
    EXPECT_EQ(info.GetImportFilesText(), "Address:0x10, File1:x.bin\r\nAddress:0x20, File2:y.bin");

    CSerial cut;
    cut << CString("z") << uint64_t(1);
    // A short record throws here, whereas ReadMultiFilesInfo reports a short payload by returning
    // 0. Callers need to handle both.
    EXPECT_THROW(info.ReadFileInfo(cut), CQJException);

    info.ResetImportInfo();
    EXPECT_EQ(info.GetImportFileCount(), 0);
    EXPECT_EQ(info.m_multi.present, 0);
}

TEST(ImportFiles, ClearModeAndSwapNames)
{
    EXPECT_EQ(CImportFilesInfo::GetClearModeText(1), "0xFF");
    EXPECT_EQ(CImportFilesInfo::GetClearModeText(2), "0x00");
    // A mode without a text gives an empty string, so the log line below ends after its colon.
    EXPECT_EQ(CImportFilesInfo::GetClearModeText(3), "");
    EXPECT_EQ(CImportFilesInfo::GetSwapTypeName(3), "B+W Swap");
    EXPECT_EQ(CImportFilesInfo::GetSwapTypeName(4), "Unknown Type");
    CImportFilesInfo info;
    info.m_multi.clearMode = 3;
    CapturedLog log;
    info.PrintMultiFilesInfo(&log);
    // at() throws if fewer than two lines were logged, which fails the test instead of reading
    // past the end.
    EXPECT_EQ(log.lines.at(1).text, "Clear Buffer With Data:");
}
