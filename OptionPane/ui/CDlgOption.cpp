/*
 * Runs the option dialog around one model that it owns. A chip lookup or an option file fills the
 * model, RefreshOptions carries it into the widgets, and ReadOptions carries the widgets back
 * before the model is logged or saved. Operation flows and driver parameters take another way: the
 * page and the parameter dialog work directly on the model's own data. At most one page exists at
 * a time, rebuilt by ShowPage whenever another operation is selected.
 */
#include "CDlgOption.h"

#include "CDlgDrvParam.h"
#include "CDlgOptErase.h"
#include "CDlgOptProgram.h"
#include "CDlgOptRead.h"
#include "CDlgOptSecure.h"
#include "CDlgOptVerify.h"
#include "OptText.h"
#include "OptionPane/COptFile.h"
#include "OptionPane/CkSumNames.h"
#include "common/platform/MsgBoxHook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace {
void OpenInViewer(const CString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.str())));
}

QString Hex(uint64_t v)
{
    return QString::number(qulonglong(v), 16).toUpper();
}

// An operation of the lists: shown in the host's language, its name kept.
QListWidgetItem* OperationItem(const CString& name)
{
    // The visible text depends on the language, so code that needs the operation must read the
    // name kept under Qt::UserRole and not the text.
    auto* item = new QListWidgetItem(OptText(name.GetString()));
    item->setData(Qt::UserRole, QString::fromStdString(name.str()));
    return item;
}

QString OperationOf(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toString();
}
} // namespace

// Builds the widgets and connects them, but leaves the model at its initial state; the lists stay
// empty until a chip is looked up or a file is loaded. Widgets created here without a parent go to
// the dialog once their layout is added to the top one.
CDlgOption::CDlgOption(OptDlgPara* para, QWidget* parent) : QDialog(parent), m_para(para)
{
    setWindowTitle("Device Option");
    setObjectName("Device Option");
    auto* top = new QVBoxLayout(this);

    auto* chipRow = new QHBoxLayout;
    chipRow->addWidget(new QLabel("ChipName:"));
    chipRow->addWidget(m_chip = new QLineEdit("MB95F636K"));
    chipRow->addWidget(new QLabel("Adapter:"));
    chipRow->addWidget(m_adapter = new QLineEdit("ADP-LQFP48-MB95"));
    auto* show = new QPushButton("Show Option");
    chipRow->addWidget(show);
    top->addLayout(chipRow);

    auto* grid = new QGridLayout;
    grid->addWidget(m_checkId = new QCheckBox("Check ID"), 0, 0);
    grid->addWidget(m_pinCheck = new QCheckBox("Pin Check"), 0, 1);
    grid->addWidget(m_masterCopy = new QCheckBox("Enable Master Copy"), 0, 2);
    grid->addWidget(new QLabel("Insertion Mode:"), 1, 0);
    grid->addWidget(m_insertion = new QComboBox, 1, 1);
    grid->addWidget(new QLabel("CheckSum Type:"), 1, 2);
    grid->addWidget(m_checksum = new QComboBox, 1, 3);
    grid->addWidget(new QLabel("Start Address:"), 2, 0);
    grid->addWidget(m_start = new QLineEdit, 2, 1);
    grid->addWidget(new QLabel("End Address:"), 2, 2);
    grid->addWidget(m_end = new QLineEdit, 2, 3);
    top->addLayout(grid);
    // Read back by their place: they show in the host's language.
    for (const char* mode : {"Disable", "Insertion Check", "Auto-Sensing"}) m_insertion->addItem(OptText(mode));

    auto* lists = new QHBoxLayout;
    auto* opsCol = new QVBoxLayout;
    opsCol->addWidget(new QLabel("Src Operators："));
    opsCol->addWidget(m_ops = new QListWidget);
    auto* flowCol = new QVBoxLayout;
    flowCol->addWidget(new QLabel("Operating Flow："));
    flowCol->addWidget(m_flow = new QListWidget);
    lists->addLayout(opsCol);
    lists->addLayout(flowCol);
    m_frame = new QGroupBox;
    m_frame->setMinimumSize(300, 250);
    // The empty layout becomes the frame's own, and ShowPage later adds the page through
    // m_frame->layout().
    new QVBoxLayout(m_frame);
    lists->addWidget(m_frame);
    top->addLayout(lists);

    auto* row = new QHBoxLayout;
    auto* drv = new QPushButton("Driver Param");
    auto* save = new QPushButton("Save");
    auto* load = new QPushButton("Load");
    auto* ok = new QPushButton("OK");
    auto* cancel = new QPushButton("Cancel");
    for (QPushButton* b : {drv, save, load, ok, cancel}) row->addWidget(b);
    top->addLayout(row);

    connect(show, &QPushButton::clicked, this, &CDlgOption::OnShowOption);
    connect(drv, &QPushButton::clicked, this, &CDlgOption::OnDriverParam);
    connect(ok, &QPushButton::clicked, this, &CDlgOption::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getSaveFileName(this, "Save", QString(), "Chip Option File(*.opt)");
        if (!path.isEmpty()) SaveTo(path);
    });
    connect(load, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(this, "Load", QString(), "Chip Option File(*.opt)");
        if (!path.isEmpty()) LoadFrom(path);
    });
    connect(m_ops, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list loses its current entry, and then there is no page to
        // show.
        if (item) ShowPage(OperationOf(item));
    });
}

void CDlgOption::OnShowOption()
{
    // Cleared before the lookup, so that after a failure the model does not keep the record of the
    // chip shown before.
    m_model.chip = ChipInfoRecord{};
    if (!m_para || !m_para->chipInfo) {
        ShowMessageBox("Error: DrvPara is NULL, Please check first", "Device Option", MB_OK | MB_ICONERROR);
        return;
    }
    // The lookup takes the names from the parameter block, so they are copied there first; a text
    // longer than its field is cut off and still terminated.
    std::snprintf(m_para->chipName, sizeof m_para->chipName, "%s", m_chip->text().toStdString().c_str());
    std::snprintf(m_para->adapterName, sizeof m_para->adapterName, "%s", m_adapter->text().toStdString().c_str());
    ChipInfoRecord chip{};
    if (m_para->chipInfo(m_para, &chip) != 0) {
        ShowMessageBox("Error: Get Chip Information From Database Failed", "Device Option", MB_OK | MB_ICONERROR);
        return;
    }
    m_model.ApplyChipDefaults(chip);
    RefreshOptions();
}

// Shows the model in the widgets, in the order options, checksum types, operations. The chip's
// mask decides what can be used: an option without its bit is disabled and shown as off even if
// the model has it set, and the next ReadOptions then clears it in the model too.
void CDlgOption::RefreshOptions()
{
    const uint32_t m = m_model.chip.operationMask;
    m_checksum->clear();
    m_checkId->setEnabled(m & ChipOpMask::kCheckId);
    m_pinCheck->setEnabled(m & ChipOpMask::kPinCheck);
    m_masterCopy->setEnabled(m & ChipOpMask::kMasterCopy);
    m_insertion->setEnabled(m & ChipOpMask::kInsertion);
    m_checkId->setChecked(m_model.checkId && (m & ChipOpMask::kCheckId));
    m_pinCheck->setChecked((m_model.flags & COptionModel::kPinCheck) && (m & ChipOpMask::kPinCheck));
    m_masterCopy->setChecked((m_model.flags & COptionModel::kMasterCopy) && (m & ChipOpMask::kMasterCopy));
    int insertion = 0;
    if (m_model.flags & COptionModel::kInsertion) insertion = 1;
    // Tested last so that it wins: Auto-Sensing is stored with both flags set, and the first test
    // alone would show it as Insertion Check.
    if (m_model.flags & COptionModel::kAutoSensing) insertion = 2;
    m_insertion->setCurrentIndex((m & ChipOpMask::kInsertion) ? insertion : 0);
    m_start->setText(Hex(m_model.start));
    m_end->setText(Hex(m_model.end));

    std::vector<CString> names;
    int err = 0;
    if (!ReadCkSumNames(m_para ? m_para->checksumPath : "", names, err)) {
        char text[96];
        std::snprintf(text, sizeof text, "Load CheckSum Dll Failed, ErrCode=%d", err);
        ShowMessageBox(text, "Device Option", MB_OK | MB_ICONERROR);
        return;
    }
    for (const CString& n : names) m_checksum->addItem(QString::fromStdString(n.str()));
    if (!names.empty()) m_checksum->setCurrentIndex(0);
    if (!m_model.checksumText.IsEmpty()) {
        // The model's type is looked up by name, so it is found again even if the library lists
        // its names in another order. An unknown name leaves the first entry selected.
        const int at = m_checksum->findText(QString::fromStdString(m_model.checksumText.str()));
        if (at >= 0) m_checksum->setCurrentIndex(at);
    }

    // Signals are held back so that clearing and filling the list does not build pages for entries
    // that are about to change.
    m_ops->blockSignals(true);
    m_ops->clear();
    for (const CString& n : m_model.PageOperations()) m_ops->addItem(OperationItem(n));
    m_ops->blockSignals(false);
    if (m_ops->count() > 0) {
        m_ops->setCurrentRow(0);
        // Selecting the row can already have built this page through the signal; ShowPage deletes
        // the page it finds, so one page remains either way.
        ShowPage(OperationOf(m_ops->item(0)));
    } else {
        delete m_page;
        m_page = nullptr;
        m_flow->clear();
    }
}

// Replaces the current page by the one for the named operation. The pointer is set to null right
// after the delete, so CurrentPage gives null and no deleted page if the name has no page.
void CDlgOption::ShowPage(const QString& name)
{
    delete m_page;
    m_page = nullptr;
    COptFlowRules::Page page;
    if (!COptFlowRules::PageFor(CString(name.toStdString()), page)) return;
    switch (page) {
    case COptFlowRules::Page::Program: m_page = new CDlgOptProgram(m_frame); break;
    case COptFlowRules::Page::Erase: m_page = new CDlgOptErase(m_frame); break;
    case COptFlowRules::Page::Read: m_page = new CDlgOptRead(m_frame); break;
    case COptFlowRules::Page::Verify: m_page = new CDlgOptVerify(m_frame); break;
    case COptFlowRules::Page::Secure: m_page = new CDlgOptSecure(m_frame); break;
    }
    m_frame->layout()->addWidget(m_page);
    m_page->show();
    // Needed here because SetOperations fills the combo boxes with their change handling switched
    // off, and so does not refill the flow list itself.
    RefreshFlowList();
    m_page->SetOperations(&m_model.operations, this);
}

void CDlgOption::RefreshFlowList()
{
    m_flow->clear();
    QListWidgetItem* current = m_ops->currentItem();
    if (!current) return;
    for (const CString& n : m_model.FlowNames(CString(OperationOf(current).toStdString())))
        m_flow->addItem(OperationItem(n));
}

// The counterpart of RefreshOptions. The flags are put together from zero, so a flag without a
// widget here does not survive.
void CDlgOption::ReadOptions()
{
    m_model.checksumText = CString(m_checksum->currentText().toStdString());
    m_model.checkId = m_checkId->isChecked() ? 1 : 0;
    uint32_t flags = 0;
    if (m_pinCheck->isChecked()) flags |= COptionModel::kPinCheck;
    if (m_masterCopy->isChecked()) flags |= COptionModel::kMasterCopy;
    // Index 1 sets the insertion flag alone, index 2 sets it together with auto-sensing, which is
    // the pair RefreshOptions looks for.
    if (m_insertion->currentIndex() > 0) flags |= COptionModel::kInsertion;
    if (m_insertion->currentIndex() > 1) flags |= COptionModel::kAutoSensing;
    m_model.flags = flags;
    // Stored counting from 1, so the first type is 1; with nothing selected the index in the model
    // is kept.
    if (m_checksum->currentIndex() >= 0) m_model.checksumIndex = uint32_t(m_checksum->currentIndex() + 1);
    // The addresses are hexadecimal, with or without a 0x prefix; text that cannot be converted
    // gives 0.
    m_model.start = m_start->text().trimmed().toULongLong(nullptr, 16);
    m_model.end = m_end->text().trimmed().toULongLong(nullptr, 16);
}

// The widgets are read first, so the log shows what the user accepted and not the state at the
// last refresh.
void CDlgOption::OnOk()
{
    ReadOptions();
    if (m_para) m_model.Dump(m_para->logger, m_para);
    accept();
}

void CDlgOption::OnDriverParam()
{
    // The dialog gets the model's own arrays and writes to them on OK, so the result of exec needs
    // no handling.
    CDlgDrvParam dlg(m_model.times, m_model.voltages, this);
    dlg.exec();
}

bool CDlgOption::SaveTo(const QString& chosen)
{
    QString path = chosen;
    // "chip" becomes "chip.opt", while a name that already has a suffix, such as "chip.bak", is
    // kept.
    if (QFileInfo(path).suffix().isEmpty()) path += ".opt";
    ReadOptions();
    COptFile file(m_para, m_model);
    file.SetLogViewer(&OpenInViewer);
    return file.Save(CString(path.toStdString()));
}

// When loading fails, the widgets stay as they are. After a success the chip and adapter names
// come from the parameter block, and the refresh shows the rest from the model.
bool CDlgOption::LoadFrom(const QString& path)
{
    COptFile file(m_para, m_model);
    if (!file.Load(CString(path.toStdString()))) return false;
    m_chip->setText(m_para->chipName);
    m_adapter->setText(m_para->adapterName);
    RefreshOptions();
    return true;
}
