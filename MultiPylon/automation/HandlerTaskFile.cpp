/*
 * Turns the task record into JSON text and back, saves it, and builds the comma-separated command
 * from it. The value of command picks one half of the fields: Parse fills that half, and
 * GetTaskCommand and FindUnsendableField look at the same half, while ToJson writes both.
 * GetTaskCommand neither escapes nor checks its texts, so FindUnsendableField has to be asked
 * first.
 */
#include "HandlerTaskFile.h"

#include "common/JsonText.h"
#include "common/ReturnCodes.h"
#include "common/platform/IniFile.h"

#include <json/json.h>

namespace {

// Values of another type than the file should hold read as 0 or an empty
// text: a hand-edited file must not stop the dialog.
uint32_t ReadUnsigned(const Json::Value& root, const char* key)
{
    const Json::Value& v = root[key];
    // A negative number or one beyond 32 bits fails isUInt and reads as 0 too, where a bare asUInt
    // would throw.
    return v.isUInt() ? v.asUInt() : 0;
}

int ReadInt(const Json::Value& root, const char* key)
{
    const Json::Value& v = root[key];
    return v.isInt() ? v.asInt() : 0;
}

CString ReadText(const Json::Value& root, const char* key)
{
    const Json::Value& v = root[key];
    return v.isString() ? CString(v.asString()) : CString();
}

// The explicit length 2 keeps the NUL in the search set; built from the literal alone, the set
// would end after the comma.
bool Unsendable(const CString& text) { return text.str().find_first_of(std::string(",\0", 2)) != std::string::npos; }

} // namespace

std::string HandlerTaskFile::ToJson() const
{
    Json::Value root(Json::objectValue);
    // A negative command is stored as 0, which Parse still takes down the branch for commands
    // other than 2.
    root["CommandSelect"] = Json::UInt(command < 0 ? 0 : command);
    root["Lot"] = Json::UInt(lot);
    root["TapeIn"] = tapeIn;
    root["AdapterData"] = adapterData.str();
    root["TryData"] = tryData.str();
    root["TapeData"] = tapeData.str();
    root["XPos"] = Json::UInt(xPos);
    root["YPos"] = Json::UInt(yPos);
    root["TaskPath"] = taskPath.str();
    root["PassLotCmd3"] = Json::UInt(passLotCmd3);
    root["SupplySet"] = supplySet;
    root["OKSet"] = okSet;
    root["NGSet"] = ngSet;
    root["SupplyX"] = Json::UInt(supplyX);
    root["SupplyY"] = Json::UInt(supplyY);
    root["OKX"] = Json::UInt(okX);
    root["OKY"] = Json::UInt(okY);
    root["NGX"] = Json::UInt(ngX);
    root["NGY"] = Json::UInt(ngY);
    root["RealStartPos"] = Json::UInt(realStartPos);
    Json::StyledWriter writer;
    return writer.write(root);
}

int HandlerTaskFile::Parse(const char* text, size_t length)
{
    Json::Value root;
    // Nothing is assigned before this check, so a failure leaves the record as it was. It also
    // keeps isMember, which throws on an array, from seeing one.
    if (!ParseJsonText(text, length, root) || !root.isObject()) return rcode::htask::kParseFailed;
    // The command is kept as the int the combo box works with; a value
    // beyond that range wraps and selects no entry, as any unknown command.
    command = root.isMember("CommandSelect") ? int(ReadUnsigned(root, "CommandSelect")) : 2;
    // The branch follows the command just read, not the one held before. A CommandSelect of the
    // wrong type gives 0 and lands in the else branch, unlike a missing one.
    if (command == 2) {
        lot = ReadUnsigned(root, "Lot");
        tapeIn = ReadInt(root, "TapeIn");
        adapterData = ReadText(root, "AdapterData");
        tryData = ReadText(root, "TryData");
        tapeData = ReadText(root, "TapeData");
        xPos = ReadUnsigned(root, "XPos");
        yPos = ReadUnsigned(root, "YPos");
    } else {
        taskPath = ReadText(root, "TaskPath");
        passLotCmd3 = ReadUnsigned(root, "PassLotCmd3");
        supplySet = ReadInt(root, "SupplySet");
        ngSet = ReadInt(root, "NGSet");
        okSet = ReadInt(root, "OKSet");
        supplyX = ReadUnsigned(root, "SupplyX");
        supplyY = ReadUnsigned(root, "SupplyY");
        okX = ReadUnsigned(root, "OKX");
        okY = ReadUnsigned(root, "OKY");
        ngX = ReadUnsigned(root, "NGX");
        ngY = ReadUnsigned(root, "NGY");
        realStartPos = ReadUnsigned(root, "RealStartPos");
    }
    return rcode::kOk;
}

int HandlerTaskFile::Save(const std::string& path) const
{
    return WriteFileAtomic(path, ToJson()) ? rcode::kOk : rcode::htask::kWriteFailed;
}

CString HandlerTaskFile::GetTaskCommand() const
{
    CString text;
    if (command == 2) {
        // Lot 5, texts a, b and c, tapeIn 1 and position 10, 20 give "2,5,a,b,c,1,10,20".
        text.Format("2,%u,%s,%s,%s,%d,%u,%u", lot, adapterData.GetString(), tryData.GetString(),
                    tapeData.GetString(), tapeIn, xPos, yPos);
    } else {
        // The leading 3 is fixed text, so a command of 0 is sent as 3 too. The arguments must keep
        // the order supply, OK, NG; Parse reads NG before OK and is no guide here.
        text.Format("3,%u,%s,%d,%u,%u,%d,%u,%u,%d,%u,%u,%u,%s,%s,%s,%s,%s,%s,%s", passLotCmd3,
                    taskPath.GetString(), supplySet, supplyX, supplyY, okSet, okX, okY, ngSet, ngX, ngY,
                    realStartPos, "", "", "", "", "", "", "");
    }
    return text;
}

const char* HandlerTaskFile::FindUnsendableField() const
{
    if (command == 2) {
        if (Unsendable(adapterData)) return "AdapterData";
        if (Unsendable(tryData)) return "TryData";
        if (Unsendable(tapeData)) return "TapeData";
        return nullptr;
    }
    return Unsendable(taskPath) ? "TaskPath" : nullptr;
}
