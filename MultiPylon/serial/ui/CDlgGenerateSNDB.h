// "SNDB Save": a batch's serial numbers taken from the generator in advance
// on a worker while the dialog is open, then written as "<path>.snbin" and
// "<path>.db" for NumberHub. Generate and Cancel refuse to act while the
// worker prepares; failures are shown.
#pragma once

#include "common/CLogMsg.h"
#include "serial/CSNDBGenerator.h"
#include "ui/CDialog.h"

#include <functional>
#include <thread>

class CMultiCfg;
class CMultiChipSN;
class QCheckBox;
class QLineEdit;

class CDlgGenerateSNDB : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    static constexpr const char* kWaitGenerate = "please wait init finished, and try again later";
    static constexpr const char* kInitFailed = "init failed, please check it";
    static constexpr const char* kWaitCancel = "please wait init finished";

    // save writes the UID setting with the configuration (by default to the
    // program's settings file): 0, or non-zero when the file does not hold
    // it, which Generate tells as the Settings window does before it goes on.
    CDlgGenerateSNDB(CMultiChipSN& host, uint32_t lastIndex, CMultiCfg& cfg, QWidget* parent = nullptr,
                     std::function<int(CMultiCfg&)> save = {});
    ~CDlgGenerateSNDB() override;

    // The worker's preparation; started when the dialog is shown.
    void StartPreparation();
    void WaitPrepared();
    int State() const { return m_gen.State(); }

    QLineEdit* PathEdit() const { return m_path; }
    QCheckBox* UIDBox() const { return m_uid; }
    void OnGenerate();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnBrowse();

    CMultiCfg& m_cfg;
    std::function<int(CMultiCfg&)> m_save;
    CSNDBGenerator m_gen;
    std::thread m_worker;
    QLineEdit* m_path;
    QCheckBox* m_uid;
};
