// The texts of project creation: byte 0 picks the braced parameter text,
// the JSON target file, the template parameter JSON or the ExtCSD defaults
// table; the rest is the text.
#include "project/CProjInfo.h"
#include "project/CreateProjParam.h"
#include "project/ExtCSDDefaultConfig.h"
#include "project/TemplateCreate.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static CProjInfo* project = new CProjInfo();
    const CString text(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str());
    project->ClearCreationProperties();
    switch (data[0] % 4) {
    case 0:
        SetProjectParaText(*project, "FileImport", text);
        SetProjectParaText(*project, "Config", text);
        break;
    case 1: {
        CreateProjParam param;
        param.TargetFile = text;
        bool isJson = false;
        ImportFilesFromJson(*project, param, isJson);
        break;
    }
    case 2: {
        ProjCreateInfo info;
        ParseTemplatePara(*project, project->m_fileImports, text, info);
        break;
    }
    default: {
        ExtCSDDefaultConfig table;
        table.LoadText(text);
        eMMCMakeConfig make;
        if (!table.Entries().empty()) ApplyExtCSDDefaults(table.Entries()[0], make, nullptr);
        break;
    }
    }
    return 0;
}
