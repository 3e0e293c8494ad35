// Project creation from a template: a project file with the template magic
// holds everything a chip needs except the data. The template parameter
// JSON names the template and the data files; the data buffer is built
// afresh from those files and every other block is taken from the template.
//
// The template's checksum plug-in (tag 38) is code the program will run: it
// is taken only when its SHA-256 equals one of the plug-ins shipped in the
// chip database's bin folder.
#pragma once

#include "common/platform/CString.h"

class CProjInfo;
struct FileImportTable;
struct ProjCreateInfo;

// 0 or a negative code; the project file is written through a temporary
// file beside the path, so a failure leaves no partial file.
int BuildProjectByTemplate(CProjInfo& project, const CString& projectPath, const CString& paramJson);
// The file-import list and the template path from the JSON; 0 or -1.
int ParseTemplatePara(CProjInfo& project, FileImportTable& files, const CString& json, ProjCreateInfo& info);
