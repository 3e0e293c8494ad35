// What the main program and the chip driver libraries share with DrvShared:
// the driver parameter record, the user-buffer writes of a configuration
// page, and the page object a chip driver library makes. Built by the same
// toolchain on LP64; the record's offsets are pinned below so that a change
// to its layout does not compile.
#pragma once

#include "common/abi/ChipInfoRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CLogMsg;
class IDataBuffer;
class QWidget;

// One user-buffer write of a configuration page: the bytes sit inline up to
// 64 of them, otherwise in a separate block (malloc) that only
// FreeDataPaneInfo frees. 88 bytes on LP64 (the pointer is 8-aligned).
struct DataPaneInfo {
    uint64_t address;
    uint32_t length;
    uint8_t data[64];
    uint8_t* extData;

    const uint8_t* Bytes() const { return length > 64 ? extData : data; }
};
static_assert(sizeof(DataPaneInfo) == 88 && offsetof(DataPaneInfo, extData) == 80);
using DataPaneInfoList = std::vector<DataPaneInfo>;

struct DrvPara;
using ChipInfoCallback = int (*)(DrvPara* para, ChipInfoRecord* info);

constexpr int kDrvNameLen = 128;
constexpr int kDrvPathLen = 260;

// Filled by the main program and passed by pointer for one call; texts are
// zero-terminated in the local code page.
struct DrvPara {
    CLogMsg* logger;
    uint8_t config[1024];            // the chip's configuration area
    uint32_t unused0;
    IDataBuffer* userBuffer;         // the chip's user area ("ubuff" controls)
    QWidget* hostWindow;             // embedded page parent; null shows the modal dialog
    uint32_t unused1;
    ChipInfoCallback chipInfo;       // stand-alone mode: look the typed chip up
    char programVersion[kDrvNameLen];
    uint32_t standAlone;             // 0 normal; 1 the page is built by Show Config only
    uint32_t algorithm;              // selects the "Set" of an XML description
    char chipName[kDrvNameLen];
    char adapterName[kDrvNameLen];
    char driverPath[kDrvPathLen];    // chip driver library
    char xmlPath[kDrvPathLen];       // XML description; empty for a driver library page
    char helpTopic[kDrvNameLen];
    char helpFile[kDrvPathLen];
    uint32_t unused2[3];
    uint32_t userBufferSizeLo;       // field limit of "ubuff" controls when the
    uint32_t userBufferSizeHi;       // user buffer reports size 0
    DataPaneInfoList* dataPaneInfo;  // DrvShared's list, freed with FreeDataPaneInfo
    uint32_t configSum;              // written by GetDlgCfgDefaultValue
    uint8_t bufferMapSum;            // written by GetDlgCfgDefaultValue

    uint64_t UserBufferSize() const { return uint64_t(userBufferSizeHi) << 32 | userBufferSizeLo; }
};
static_assert(offsetof(DrvPara, config) == 8 && offsetof(DrvPara, userBuffer) == 1040 &&
              offsetof(DrvPara, hostWindow) == 1048 && offsetof(DrvPara, chipInfo) == 1064 &&
              offsetof(DrvPara, programVersion) == 1072 && offsetof(DrvPara, standAlone) == 1200 &&
              offsetof(DrvPara, algorithm) == 1204 && offsetof(DrvPara, chipName) == 1208 &&
              offsetof(DrvPara, adapterName) == 1336 && offsetof(DrvPara, driverPath) == 1464 &&
              offsetof(DrvPara, xmlPath) == 1724 && offsetof(DrvPara, helpTopic) == 1984 &&
              offsetof(DrvPara, helpFile) == 2112 && offsetof(DrvPara, userBufferSizeLo) == 2384 &&
              offsetof(DrvPara, dataPaneInfo) == 2392 && offsetof(DrvPara, configSum) == 2400 &&
              offsetof(DrvPara, bufferMapSum) == 2404 && sizeof(DrvPara) == 2408);

struct PageRect {
    int32_t left, top, right, bottom;
};

// A chip driver library's configuration page, made by its CreateCfgDlg and
// destroyed by its DeleteCfgDlg. The operations keep this order.
class IDrvCfgDlg {
public:
    virtual ~IDrvCfgDlg() = default;
    virtual void ShowPara(DrvPara* para) = 0;
    virtual int GetPara(DrvPara* para) = 0;              // 1 success
    virtual int LoadDefaultPara(DrvPara* para) = 0;      // 1 success
    virtual void DumpPara(DrvPara* para) = 0;
    virtual int EnableEdit(DrvPara* para, int state) = 0;
    virtual int SelectAllPara(DrvPara* para, int state) = 0;
    virtual int SelectOppositePara(DrvPara* para) = 0;
    // pageWord: the object's own first data word, handed back to it.
    virtual int CreatePage(intptr_t pageWord, QWidget* parent) = 0;   // 1 success
    virtual void GetPageRect(PageRect* rect) = 0;
    virtual void MovePage(const PageRect* rect, int repaint) = 0;
    virtual void ShowPage(int show) = 0;
    virtual int UpdatePage(int save) = 0;                // non-zero success

    intptr_t m_pageWord = 0;
};

extern "C" {
using PFN_CreateCfgDlg = IDrvCfgDlg* (*)(DrvPara* para);
using PFN_DeleteCfgDlg = void (*)(DrvPara* para, IDrvCfgDlg* page);
}

// The exports of DrvShared, bound by name.
extern "C" {
using PFN_ShowDlgConfigContainer = int (*)(DrvPara* para);
using PFN_GetDlgCfgDefaultValue = int (*)(DrvPara* para);
using PFN_FreeDataPaneInfo = int (*)(DataPaneInfoList* list);
using PFN_SetPropertyValue = int (*)(DrvPara* para);
using PFN_DoOkDlgCfg = int (*)(DrvPara* para);
using PFN_DoResetDlgCfg = int (*)(DrvPara* para);
using PFN_DoSelectAllDlgCfg = int (*)(DrvPara* para, int state);
using PFN_DoSelectOppositeDlgCfg = int (*)(DrvPara* para);
using PFN_DoPrintDlgCfg = int (*)(DrvPara* para);
}
