/*
 * Copies the serial-number options between the configuration and the controls. LoadSetting fills
 * the controls, replacing unknown values by a default, and SaveSetting writes them back into the
 * configuration object it is given; nothing here writes a file. Both return 1.
 */
#include "CDlgSNCfgSetting.h"

#include "common/CMultiCfg.h"
#include "ui/ValueCombo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

CDlgSNCfgSetting::CDlgSNCfgSetting(QWidget* parent) : QWidget(parent)
{
    m_breakPoint = new QCheckBox("Enable break-point file ", this);
    m_breakPoint->setObjectName("1123");
    m_saveIn = new QComboBox(this);
    m_saveIn->setObjectName("1142");
    AddValueItems(m_saveIn, {"Project", "File"});
    auto* handleBox = new QGroupBox(this);
    auto* handleLayout = new QVBoxLayout(handleBox);
    auto* handleGroup = new QButtonGroup(this);
    const char* texts[3] = {"Don't allow to load the project", "Use SN config in the project",
                            "Transfer the SN config in the project to a SNC file,  And load it"};
    const char* ids[3] = {"1153", "1154", "1268"};
    for (int i = 0; i < 3; ++i) {
        m_handle[i] = new QRadioButton(texts[i], handleBox);
        m_handle[i]->setObjectName(ids[i]);
        // The button's id is the value stored in SNCfgInProjectHandle, so the order of the texts
        // must not change.
        handleGroup->addButton(m_handle[i], i);
        handleLayout->addWidget(m_handle[i]);
    }
    // A box of its own keeps this pair exclusive apart from the three buttons above.
    auto* modeBox = new QGroupBox(this);
    auto* modeLayout = new QHBoxLayout(modeBox);
    m_creator = new QRadioButton("CreatorMode", modeBox);
    m_creator->setObjectName("1155");
    m_user = new QRadioButton("UserMode", modeBox);
    m_user->setObjectName("1156");
    modeLayout->addWidget(m_creator);
    modeLayout->addWidget(m_user);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(new QLabel("SN mode information save in:", this));
    saveRow->addWidget(m_saveIn);
    saveRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_breakPoint);
    layout->addLayout(saveRow);
    layout->addWidget(handleBox);
    layout->addWidget(modeBox);
    layout->addStretch();
}

int CDlgSNCfgSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_breakPoint->setChecked(cfg.BreakPoint != 0);
    const int at = FindValue(m_saveIn, QString::fromStdString(cfg.SaveSNCfg.GetString()));
    // A value that is not in the list selects the first item, "Project".
    m_saveIn->setCurrentIndex(at < 0 ? 0 : at);
    const int handle = cfg.SNCfgInProjectHandle;
    // A value outside 0 to 2, such as -1 or 3, selects the last choice, the transfer to an SNC
    // file.
    m_handle[handle >= 0 && handle < 3 ? handle : 2]->setChecked(true);
    (cfg.SNMode == 0 ? m_creator : m_user)->setChecked(true);
    return 1;
}

int CDlgSNCfgSetting::SaveSetting(CMultiCfg& cfg)
{
    cfg.BreakPoint = m_breakPoint->isChecked() ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        if (m_handle[i]->isChecked()) cfg.SNCfgInProjectHandle = i;
    }
    // Stores the item's value, which is what LoadSetting searches for.
    cfg.SaveSNCfg = CurrentValue(m_saveIn).toStdString();
    // Any non-zero mode loads as user mode and is written back as 1.
    cfg.SNMode = m_user->isChecked() ? 1 : 0;
    return 1;
}
