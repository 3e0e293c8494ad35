// The handler task file and the task command text built from it.
#include "automation/HandlerTaskFile.h"
#include "common/ReturnCodes.h"
#include "support/TempDir.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets just the fields that command 2 sends; the command text made from it is
// "2,5,A1,T1,R1,1,3,4".
HandlerTaskFile Command2()
{
    HandlerTaskFile t;
    t.command = 2;
    t.lot = 5;
    t.adapterData = "A1";
    t.tryData = "T1";
    t.tapeData = "R1";
    t.tapeIn = 1;
    t.xPos = 3;
    t.yPos = 4;
    return t;
}

// The positions all differ (11, 12, 21, 22, 31, 32), so two fields swapped in the command text or
// in the file would show.
HandlerTaskFile Command3()
{
    HandlerTaskFile t;
    t.command = 3;
    t.passLotCmd3 = 7;
    t.taskPath = "/tasks/a.tsk";
    t.supplySet = 1;
    t.supplyX = 11;
    t.supplyY = 12;
    t.okSet = 0;
    t.okX = 21;
    t.okY = 22;
    t.ngSet = 1;
    t.ngX = 31;
    t.ngY = 32;
    t.realStartPos = 9;
    return t;
}

int Parse(HandlerTaskFile& t, const std::string& text) { return t.Parse(text.data(), text.size()); }

} // namespace

TEST(HandlerTask, CommandTexts)
{
    HandlerTaskFile unknown = Command3();
    unknown.command = 1;   // no combo entry selected: sent as command 3
    HandlerTaskFile big = Command2();
    // The largest 32-bit unsigned value: formatted as a signed number it would come out as -1.
    big.lot = 4294967295u;
    struct Case {
        HandlerTaskFile task;
        const char* text;
    } cases[] = {
        {Command2(), "2,5,A1,T1,R1,1,3,4"},
        {Command3(), "3,7,/tasks/a.tsk,1,11,12,0,21,22,1,31,32,9,,,,,,,"},
        {unknown, "3,7,/tasks/a.tsk,1,11,12,0,21,22,1,31,32,9,,,,,,,"},
        {big, "2,4294967295,A1,T1,R1,1,3,4"},
    };
    for (const Case& c : cases) {
        const CString text = c.task.GetTaskCommand();
        EXPECT_EQ(text, CString(c.text));
        if (c.task.command != 2) {
            int fields = 1;
            // Adds 1 for each comma; the count starts at 1 because n commas part n + 1 fields.
            // Command 3 has 13 values and 7 empty fields behind them, 20 in all.
            for (char ch : text.str()) fields += ch == ',';
            EXPECT_EQ(fields, 20);
        }
    }
}

TEST(HandlerTask, FileHoldsAllKeysAndLoadsTheCommandsOwn)
{
    HandlerTaskFile saved = Command3();
    // These two belong to command 2. They are saved with a command-3 task all the same, and
    // loading that file must then ignore them.
    saved.lot = 5;
    saved.adapterData = "A1";
    const std::string text = saved.ToJson();
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(text, root));
    // The three lists below name 12 unsigned, 4 signed and 4 text keys, which make up the 20, so
    // the file has no key beyond them.
    EXPECT_EQ(root.size(), 20u);
    for (const char* key : {"CommandSelect", "Lot", "XPos", "YPos", "PassLotCmd3", "SupplyX", "SupplyY", "OKX",
                            "OKY", "NGX", "NGY", "RealStartPos"})
        EXPECT_TRUE(root[key].isUInt()) << key;
    for (const char* key : {"TapeIn", "SupplySet", "OKSet", "NGSet"}) EXPECT_TRUE(root[key].isInt()) << key;
    for (const char* key : {"AdapterData", "TryData", "TapeData", "TaskPath"}) EXPECT_TRUE(root[key].isString()) << key;
    // Writing the parsed tree again must give the same text, which pins the layout of the file as
    // well as its values.
    EXPECT_EQ(text, Json::StyledWriter().write(root));

    // A command-3 file leaves the command-2 values alone, and the other way round.
    HandlerTaskFile loaded = Command2();
    // The file holds lot 5, so a lot that is still 99 after loading proves that the value was not
    // taken from it.
    loaded.lot = 99;
    ASSERT_EQ(Parse(loaded, text), 0);
    EXPECT_EQ(loaded.command, 3);
    EXPECT_EQ(loaded.GetTaskCommand(), Command3().GetTaskCommand());
    EXPECT_EQ(loaded.lot, 99u);
    HandlerTaskFile back = Command3();
    ASSERT_EQ(Parse(back, Command2().ToJson()), 0);
    EXPECT_EQ(back.GetTaskCommand(), CString("2,5,A1,T1,R1,1,3,4"));
    EXPECT_EQ(back.taskPath, CString("/tasks/a.tsk"));
}

TEST(HandlerTask, OddFilesReadAsZeroOrEmpty)
{
    HandlerTaskFile t;
    // Without "CommandSelect" the file is a command-2 file.
    ASSERT_EQ(Parse(t, R"({"Lot": 8, "AdapterData": "Ad"})"), 0);
    // Keys missing from the file read as zero or as empty text.
    EXPECT_EQ(t.GetTaskCommand(), CString("2,8,Ad,,,0,0,0"));

    // Every value of the wrong type: a number for a text, a text, a
    // negative or a fraction for an unsigned, an object anywhere.
    t = Command2();
    // No value is converted: the text "5", true, -3 and 2.5 all read as 0, and the number 12 as an
    // empty text. Starting from Command2() shows that the old values are overwritten and not kept.
    ASSERT_EQ(Parse(t, R"({"CommandSelect": 2, "Lot": "5", "TapeIn": true, "AdapterData": 12,
                           "TryData": {"a": 1}, "TapeData": null, "XPos": -3, "YPos": 2.5})"),
              0);
    EXPECT_EQ(t.GetTaskCommand(), CString("2,0,,,,0,0,0"));
    t = Command3();
    // 7.0 is a whole number and is taken as 7, while 1e30 and 4294967296 are out of range and read
    // as 0. Keys the file lacks are reset too: SupplyY goes from 12 to 0.
    ASSERT_EQ(Parse(t, R"({"CommandSelect": 3, "TaskPath": [1], "PassLotCmd3": [], "SupplySet": "1",
                           "SupplyX": 1e30, "OKX": 7.0, "NGSet": 4294967296})"),
              0);
    EXPECT_EQ(t.GetTaskCommand(), CString("3,0,,0,0,0,0,7,0,0,0,0,0,,,,,,,"));

    // A command beyond the combo box's entries, or of the wrong type.
    for (const char* text : {R"({"CommandSelect": 5})", R"({"CommandSelect": "2"})", R"({"CommandSelect": 4294967295})"}) {
        ASSERT_EQ(Parse(t, text), 0) << text;
        // The number that is stored is left open; what counts is that it is not 2, so the task
        // goes out in the form of command 3.
        EXPECT_NE(t.command, 2) << text;
        EXPECT_EQ(t.GetTaskCommand().Left(2), CString("3,")) << text;
    }

    // Not one JSON object: refused, nothing changed.
    for (const char* text : {"", "not json", "[1,2]", "7", "\"text\"", "{\"Lot\": 1", "null"}) {
        // A fresh task for each text, so a change made by one refused text could not hide behind
        // the next.
        HandlerTaskFile kept = Command2();
        EXPECT_EQ(Parse(kept, text), rcode::htask::kParseFailed) << text;
        EXPECT_EQ(kept.GetTaskCommand(), Command2().GetTaskCommand()) << text;
    }
    HandlerTaskFile deep;
    // 5000 open brackets must end in the ordinary error code and not in exhausted stack space.
    EXPECT_EQ(Parse(deep, std::string(5000, '[')), rcode::htask::kParseFailed);
}

// The command text parts its fields with commas, so a comma inside a field would shift all the
// fields after it. A zero byte is refused as well. The check covers only the fields that the
// chosen command sends.
TEST(HandlerTask, TextFieldsThatCannotBeSent)
{
    struct Case {
        int command;
        // A pointer to the member lets one loop fill whichever field the case names.
        CString HandlerTaskFile::*field;
        // Held as std::string so that the value with a zero byte keeps its length of 3; a plain C
        // string would end at "t".
        std::string value;
        const char* refused;
    } cases[] = {
        {2, &HandlerTaskFile::adapterData, "a,b", "AdapterData"},
        {2, &HandlerTaskFile::tryData, std::string("t\0x", 3), "TryData"},
        {2, &HandlerTaskFile::tapeData, "r,", "TapeData"},
        {2, &HandlerTaskFile::taskPath, "/a,b.tsk", nullptr},   // not sent with command 2
        {3, &HandlerTaskFile::taskPath, "/a,b.tsk", "TaskPath"},
        {3, &HandlerTaskFile::adapterData, "a,b", nullptr},
        {3, &HandlerTaskFile::taskPath, "/tasks/ok file.tsk", nullptr},
    };
    for (const Case& c : cases) {
        HandlerTaskFile t;
        t.command = c.command;
        t.*c.field = CString(c.value);
        // Gives the key name of the first field that cannot be sent, or null when the task can go
        // out.
        const char* refused = t.FindUnsendableField();
        if (c.refused) {
            ASSERT_NE(refused, nullptr) << c.value;
            EXPECT_STREQ(refused, c.refused);
        } else {
            EXPECT_EQ(refused, nullptr) << c.value;
        }
    }
}

TEST(HandlerTask, SaveReplacesTheFileWholeOrNotAtAll)
{
    support::TempDir dir("htask");
    const std::string path = dir / "job.htask";
    // The old content is longer than the new file, so writing over it without cutting it off would
    // leave a tail of x.
    ASSERT_TRUE(support::WriteFile(path, std::string(4000, 'x')));
    const HandlerTaskFile t = Command2();
    ASSERT_EQ(t.Save(path), 0);
    EXPECT_EQ(support::ReadFile(path), t.ToJson());
    // Save does not create a missing folder.
    EXPECT_EQ(t.Save(dir / "missing/job.htask"), rcode::htask::kWriteFailed);
    // A folder that cannot be written keeps the old file.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.str().c_str(), 0500), 0);
        EXPECT_EQ(Command3().Save(path), rcode::htask::kWriteFailed);
        // The write permission comes back before the temporary folder goes, as its files cannot be
        // deleted without it.
        chmod(dir.str().c_str(), 0700);
        EXPECT_EQ(support::ReadFile(path), t.ToJson());
    }
}
