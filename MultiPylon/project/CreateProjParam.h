// Project creation from parameters: a remote program hands over creation
// properties one at a time (SetProjectParaText), then asks for a project
// for a chip, an adapter, an optional target file and a function mode.
// Three flows share one build skeleton: BuildProject (ordinary chips),
// BuildEMMCProject (eMMC chips, with the caller's eMMC options) and
// InitProjectEnv (the project object in memory only).
#pragma once

#include "ChipRecord.h"
#include "common/platform/CString.h"

#include <cstdint>

class CProjInfo;
class CSerial;

class CreateProjParam {
public:
    CreateProjParam() = default;

    CString ChipName;
    CString Adapter;
    CString TargetFile;     // a data file, or a JSON text listing files; may be empty
    int32_t FunctionMode = -1;

    // 0 with the flag 1 for an eMMC chip (class 3), 0 otherwise; -1 when
    // the chip is not in the database.
    int IsEMMCChip(int& emmc) const;
    // Each writes the project file at the path through a temporary file
    // beside it; a failed build leaves no file and the old one intact.
    // 0 or the failing step's code. The creation properties are emptied
    // at the end in every case.
    int BuildProject(CProjInfo& project, const CString& projectPath) const;
    int BuildEMMCProject(CProjInfo& project, const CString& projectPath, CSerial& emmcOptions,
                         uint32_t emmcWord) const;
    // The project object for the chip in memory only; the chip record out.
    int InitProjectEnv(CProjInfo& project, ChipRecord& chip) const;

private:
    struct Flow;
    int Build(CProjInfo& project, const CString& projectPath, const Flow& flow, CSerial* emmcOptions,
              uint32_t emmcWord) const;
    void FillCreateInfo(CProjInfo& project) const;
};

// True for "Config", "Option", "PartitionTable", "DriverVoltage",
// "DriverTime", "FileImport" and "eMMC" in any letter case.
bool IsCreationCategory(const CString& name);
// Stores one creation property: "{name}{value}", FileImport values
// "{file number}{value}". 0; -3 unknown category or unbalanced braces;
// -38 fewer than two strings (the list unchanged).
int SetProjectParaText(CProjInfo& project, const CString& category, const CString& text);
// "{property}{{file}{value}}" as a FileImport parameter.
int SetFileImportProperty(CProjInfo& project, int fileNumber, const CString& property, const CString& value);
// The "eMMC" properties QJMBN and QJXML; 0.
int GetEMMCProjectParams(CProjInfo& project, CString& qjmbn, CString& qjxml);
// A target file that begins with "{" lists its files as JSON: each becomes
// file-import properties of files 1..n. 0 (isJson tells which), or -1.
int ImportFilesFromJson(CProjInfo& project, const CreateProjParam& param, bool& isJson);
