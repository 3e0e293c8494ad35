/*
 * Feeds the shared type-setting dialog with the Excel MES members and texts, then adds one button
 * of its own that discards the saved break point.
 */
#include "CDlgExcelMesSetting.h"

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <QGridLayout>
#include <QPushButton>

#include <cstdio>

CDlgExcelMesSetting::CDlgExcelMesSetting(QWidget* parent)
    : CDlgMesTypeSetting(210,
                         {&MESCfg::BarCodeTable, &MESCfg::SoftCodeTable, &MESCfg::ProjRootPath, &MESCfg::TryWhenFailed,
                          &MESCfg::Delay},
                         {"Excel MES Setting", "条形码信息表:", "软件编码信息表:", "工程文件根目录:",
                          "命令执行失败时的尝试次数:", "再次尝试的延迟时间:", "OK"},
                         parent)
{
    auto* clear = new QPushButton(QString::fromUtf8("强制清除未完成的任务令"), this);
    clear->setObjectName("1292");
    connect(clear, &QPushButton::clicked, this, &CDlgExcelMesSetting::OnClearBreakpoint);
    Grid()->addWidget(clear, 5, 1);
}

void CDlgExcelMesSetting::OnClearBreakpoint()
{
    // Any answer but Yes returns before the file is touched. After Yes the deletion is immediate,
    // so a later Cancel of the dialog does not bring the work order back.
    if (ShowMessageBox(kAskClear, windowTitle().toStdString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    std::remove((AppDir() + "/stamp/MESBK.abk").c_str());
    ShowMessageBox(kCleared, windowTitle().toStdString(), MB_OK);
}
