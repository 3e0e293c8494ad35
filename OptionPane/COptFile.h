// Saving the Device Option settings to an ".opt" file (log "<file>.log"
// beside it) and loading them back. A load reads and checks the whole file
// before it changes anything: the chip's operation mask in the database
// must equal the file's.
#pragma once

#include "COptionModel.h"
#include "common/abi/OptionParaApi.h"

#include <functional>

class COptFile {
public:
    COptFile(OptDlgPara* para, COptionModel& model) : m_para(para), m_model(model) {}

    void SetLogViewer(std::function<void(const CString&)> viewer) { m_viewer = std::move(viewer); }

    // Writes the model (controls already read into it); a failed save leaves
    // an existing file as it was. Shows the outcome in a message box.
    bool Save(const CString& path);
    // Shows "Load Option Failed" on failure.
    bool Load(const CString& path);

private:
    OptDlgPara* m_para;
    COptionModel& m_model;
    std::function<void(const CString&)> m_viewer;
};
