/*
 * Edits the numbering held by the host and keeps three copies in step: the host's, the cached
 * m_...Value members and the text in the edits. LoadValues and PushValues carry values from the
 * host to the edits; ReadControls and ApplyValues carry them back, and the host takes them only
 * after the checks pass. Choosing a generator or loading an SNC file binds the generator and
 * attaches its window to the view. Closing the dialog applies the values too and can be refused,
 * so there is no way out that drops the edits while a generator is set.
 */
#include "CDlgSNCfg.h"

#include "CDlgGenerateSNDB.h"
#include "CDlgSNModeSave.h"
#include "CDlgSNQuery.h"
#include "CSNCfgView.h"

#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "ui/ValueCombo.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {

// The largest number of eight digits, matching the length limit of the three number edits.
constexpr uint32_t kMaxIndex = 99999999;
constexpr const char* kCaption = "SN Config";

int Box(const char* text, unsigned type = MB_OK | MB_ICONWARNING)
{
    return ShowMessageBox(text, kCaption, type);
}

QPushButton* Button(QWidget* parent, const char* text, const char* id)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    // Buttons in a QDialog are auto-default, so Enter in an edit would press one of them. With
    // this off and accept() empty, Enter does nothing.
    b->setAutoDefault(false);
    return b;
}

} // namespace

CDlgSNCfg::CDlgSNCfg(CMultiChipSN& host, CMultiCfg& cfg, SNCfgProject project, QWidget* parent)
    : CDialog(parent), m_host(host), m_cfg(cfg), m_project(std::move(project))
{
    setWindowTitle("Serial Number Config");
    m_combo = new QComboBox(this);
    m_combo->setObjectName("1135");
    auto edit = [this](const char* id, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(id);
        if (maxLength) e->setMaxLength(maxLength);
        return e;
    };
    m_start = edit("1136", 8);
    m_total = edit("1137", 8);
    m_index = edit("1156", 8);
    m_chip = edit("1155", CMultiChipSN::kMaxChipName);
    // The validator still lets an edit be empty while typing and does not check text set by code,
    // so ReadControls checks the numbers again.
    for (QLineEdit* e : {m_start, m_total, m_index}) e->setValidator(new QIntValidator(0, int(kMaxIndex), e));
    m_view = new CSNCfgView(this);
    m_view->setMinimumSize(400, 220);

    auto* save = Button(this, "Save", "1143");
    auto* query = Button(this, "Query", "1147");
    auto* ser = Button(this, "Get SER", "1148");
    auto* load = Button(this, "Load", "1149");
    auto* sndb = Button(this, "SNDB", "1355");
    auto* exit = Button(this, "Exit", "2");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("SN Generator:", this), 0, 0);
    grid->addWidget(m_combo, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Start Index:", this), 1, 0);
    grid->addWidget(m_start, 1, 1);
    grid->addWidget(new QLabel("Total Number:", this), 1, 2);
    grid->addWidget(m_total, 1, 3);
    grid->addWidget(new QLabel("Index to Program:", this), 2, 0);
    grid->addWidget(m_index, 2, 1);
    grid->addWidget(new QLabel("Chip Name:", this), 2, 2);
    grid->addWidget(m_chip, 2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {save, query, ser, load, sndb, exit}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    pickFile = [this](bool saveFile, const QString& filter) {
        if (!saveFile) return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
        return QFileDialog::getSaveFileName(this, QString(), QString(), filter);
    };
    openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    LoadValues();
    // "Disable" shows in the program's language; the generators are names.
    AddValueItem(m_combo, "Disable");
    for (const QString& name : ListGenerators()) m_combo->addItem(name, name);
    // The signal is not connected yet and SelectGenerator blocks it anyway, so the handler is
    // called by hand to bind the generator. If the host's generator has no file in the folder, the
    // combo falls back to "Disable" and the handler clears the host's configuration.
    SelectGenerator(m_host.GetGeneratorName());
    OnSelChangeGenerator();
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { OnSelChangeGenerator(); });
    connect(save, &QPushButton::clicked, this, &CDlgSNCfg::OnSave);
    connect(query, &QPushButton::clicked, this, &CDlgSNCfg::OnQuery);
    connect(ser, &QPushButton::clicked, this, &CDlgSNCfg::OnGetSER);
    connect(load, &QPushButton::clicked, this, &CDlgSNCfg::OnLoad);
    connect(sndb, &QPushButton::clicked, this, &CDlgSNCfg::OnSNDB);
    connect(exit, &QPushButton::clicked, this, &CDlgSNCfg::reject);

    // The edits are disabled but still filled, because reject reads them through ApplyValues in
    // this mode too.
    if (m_cfg.SNMode != 0) {
        // User mode: load an SNC file and confirm, nothing else.
        for (QPushButton* b : {save, query, ser, sndb}) b->hide();
        for (QWidget* w : {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_total),
                           static_cast<QWidget*>(m_index), static_cast<QWidget*>(m_chip),
                           static_cast<QWidget*>(m_combo), static_cast<QWidget*>(m_view)}) {
            w->setEnabled(false);
        }
        const bool english = QString(m_cfg.CurLang.GetString()).compare("English", Qt::CaseInsensitive) == 0;
        exit->setText(english ? "Confirm" : QString::fromUtf8("确定"));
        exit->show();
    }
    // Comes last because binding the generator above may have replaced the cached values or moved
    // the index on.
    PushValues();
    resize(620, 480);
}

QStringList CDlgSNCfg::ListGenerators()
{
    QStringList names;
    const QDir dir(QString::fromStdString(AppDir() + "/sngen"));
    // Only the last suffix is removed, so "a.b.so" is listed as "a.b". A missing folder gives an
    // empty list, which leaves "Disable" as the one choice.
    for (const QFileInfo& f : dir.entryInfoList({"*.so"}, QDir::Files, QDir::NoSort)) names << f.completeBaseName();
    return names;
}

// Refreshes the cache from the host without touching the edits; PushValues must follow for the
// operator to see the change.
void CDlgSNCfg::LoadValues()
{
    m_totalValue = m_host.GetTotal();
    m_startValue = m_host.GetStart();
    m_indexValue = m_host.GetProgramIndex();
    m_chipValue = m_host.GetChipName();
}

void CDlgSNCfg::PushValues()
{
    m_start->setText(QString::number(m_startValue));
    m_total->setText(QString::number(m_totalValue));
    m_index->setText(QString::number(m_indexValue));
    m_chip->setText(QString::fromStdString(m_chipValue.GetString()));
}

void CDlgSNCfg::SelectGenerator(const CString& name)
{
    const int at = FindValue(m_combo, QString::fromStdString(name.GetString()));
    // Without the blocker a changed index would run OnSelChangeGenerator, which could clear or
    // rebind a host that the caller has just set up. A name that is not in the list selects item
    // 0, "Disable".
    QSignalBlocker block(m_combo);
    m_combo->setCurrentIndex(at < 0 ? 0 : at);
}

// Parses all three numbers even when one fails, and a failed one comes back as 0, which OnSave
// relies on. Zero passes the range check here, so callers that need at least 1 test for it. The
// chip name goes straight into m_chipValue, also when the result is false.
bool CDlgSNCfg::ReadControls(uint32_t& start, uint32_t& total, uint32_t& index)
{
    bool ok1 = false, ok2 = false, ok3 = false;
    start = m_start->text().trimmed().toUInt(&ok1);
    total = m_total->text().trimmed().toUInt(&ok2);
    index = m_index->text().trimmed().toUInt(&ok3);
    m_chipValue = m_chip->text().toStdString();
    return ok1 && ok2 && ok3 && start <= kMaxIndex && total <= kMaxIndex && index <= kMaxIndex;
}

void CDlgSNCfg::OnSelChangeGenerator()
{
    // Copied before ClearSNConfig, so that the chip name survives a change of generator.
    const CString chip = m_host.GetChipName();
    const CString name = CurrentValue(m_combo).toStdString();
    // A different name means the old numbering no longer applies: the host is cleared and the
    // edits are refilled from it. This also covers the change to "Disable", which then has nothing
    // to load.
    if (name != m_host.GetGeneratorName()) {
        m_host.ClearSNConfig();
        m_host.SetChipName(chip);
        LoadValues();
        PushValues();
        if (name == "Disable") return;
    } else {
        if (name == "Disable") return;
        // The same generator bound afresh: its settings blob and indexes stay.
        m_host.UnloadSNGenerator();
    }
    if (m_host.LoadSNGenerator(name) != 1) {
        Box("Load SN generator failed", MB_OK | MB_ICONERROR);
        return;
    }
    // The view is attached only to a generator that loaded; the failure above returns before it.
    m_view->AttachGenerator(m_host);
    ShowWhereNumberingGoesOn();
}

void CDlgSNCfg::ShowWhereNumberingGoesOn()
{
    // The host says in a box when it goes on beyond numbers on chips; the
    // edit shows the index it goes on from.
    const uint32_t before = m_host.GetProgramIndex();
    const uint32_t from = m_host.GoOnBeyondNumbersOnChips();
    // With no move the edit is left alone, so an index typed but not yet applied is not
    // overwritten.
    if (from == before) return;
    m_indexValue = from;
    m_index->setText(QString::number(from));
}

// Checks the edits first and changes the host afterwards, so a value refused by one of the three
// checks leaves the numbering as it was. Save, Get SER and closing the dialog all go through here.
int CDlgSNCfg::ApplyValues()
{
    uint32_t start = 0, total = 0, index = 0;
    if (!ReadControls(start, total, index) || start < 1 || total < 1) {
        Box("Please enter an integer between 1 and 99999999.");
        return 0;
    }
    // An index equal to the start is accepted: with start 100, index 100 passes and 99 is refused.
    if (index < start) {
        Box("Sorry, The Index to Program must larger than Start Index");
        return 0;
    }
    // The last number is start + total - 1, so two values that are each in range can still run
    // past eight digits: 99999999 and 2 would end at 100000000.
    if (uint64_t(start) + total > CMultiChipSN::kMaxStartPlusTotal) {
        Box("Sorry, The Start Index add the Total Number should less 100000000");
        return 0;
    }
    // Compared with the host's index and not with the cached one, so the reuse queue is filtered
    // only when the edit really differs from what the host would program next.
    if (index != m_host.GetProgramIndex()) {
        PrintLog(1, "Program Index is changed manually, Check whether reuse queue need to be modified");
        m_host.FilterReuseQueue(index);
    }
    m_host.SetChipName(m_chipValue);
    // The program index may lie beyond the end: jobs then stop at the end.
    if (!m_host.SetRange(start, total, index)) {
        Box("SN config can't be changed while serial numbers are being programmed", MB_OK | MB_ICONERROR);
        return 0;
    }
    // The cache follows only once the host has taken the range, so a refusal does not leave it
    // ahead of the host.
    m_startValue = start;
    m_totalValue = total;
    m_indexValue = index;
    return 1;
}

int CDlgSNCfg::SaveToFile(const CString& path)
{
    // A refused save leaves the host's numbering as it was: the next lot
    // writes what it would have written without it.
    const CMultiChipSN::Numbering before = m_host.GetNumbering();
    // Taken before ApplyValues, which overwrites the cache. On a failed save both the host and the
    // cache go back, while the edits keep what the operator typed.
    const uint32_t start = m_startValue, total = m_totalValue, index = m_indexValue;
    const CString chip = m_chipValue;
    if (ApplyValues() != 1) return 0;
    if (m_host.SaveSNCFile(path) != 1) {
        m_host.SetNumbering(before);
        m_startValue = start;
        m_totalValue = total;
        m_indexValue = index;
        m_chipValue = chip;
        return 0;
    }
    // The save went on beyond numbers on chips: the edit shows from where.
    m_indexValue = m_host.GetProgramIndex();
    m_index->setText(QString::number(m_indexValue));
    // The break point's result is the result of the whole save, and OnSave reports success only
    // for 1.
    return m_host.SaveBreakPoint();
}

void CDlgSNCfg::OnSave()
{
    uint32_t start = 0, total = 0, index = 0;
    // The result is not needed: an empty or unreadable start or total arrives as 0 and gets its
    // own message below. The index is left to ApplyValues.
    ReadControls(start, total, index);
    if (CurrentValue(m_combo) == "Disable") {
        Box("Sorry, Please select a sn generator first");
        return;
    }
    if (start == 0) {
        Box("Sorry, the Start Index must >=1");
        return;
    }
    if (total == 0) {
        Box("Sorry, the Total Number must >=1");
        return;
    }
    CDlgSNModeSave mode(QString::fromStdString(m_cfg.SaveSNCfg.GetString()), this);
    // Forwards to this dialog's own pickFile, so replacing that one also answers the browse button
    // of the save dialog.
    mode.pickFile = [this] { return pickFile ? pickFile(true, "SN Config File(*.snc)") : QString(); };
    mode.exec();
    if (mode.Cancelled()) return;
    // Saving with the project has no file name; the word "Project" is passed in place of the path.
    const CString path = mode.Mode() == 1 ? CString(mode.Path().toStdString()) : CString("Project");
    if (SaveToFile(path) == 1) Box("Save SN config successfully", MB_OK | MB_ICONINFORMATION);
    else Box("Save SN config failed", MB_OK | MB_ICONERROR);
}

void CDlgSNCfg::OnQuery()
{
    if (CurrentValue(m_combo) == "Disable") {
        Box("Please select a sn generator first");
        return;
    }
    // PreLoad returns 0 for success, unlike the load and save calls, which return 1. The edits are
    // not applied first, so the query works on the numbering the host already has.
    if (m_host.PreLoad() != 0) {
        Box("SN Module PreLoad Failed", MB_OK | MB_ICONERROR);
        return;
    }
    CDlgSNQuery query(m_host, this);
    query.exec();
}

void CDlgSNCfg::OnGetSER()
{
    QString file = pickFile ? pickFile(true, "SN Configure File(*.ser)") : QString();
    if (file.isEmpty()) return;
    // Adds the suffix only when there is none: "lot" becomes "lot.ser", while "lot.txt" stays as
    // chosen.
    if (QFileInfo(file).suffix().isEmpty()) file += ".ser";
    // The settings blob is refreshed for the export; the SNC file the host
    // keeps its break point in stays as it is.
    if (ApplyValues() == 1) m_host.SaveSNGerCtrlsValue();
    if (m_host.SaveSERFile(file.toStdString()) != 1) {
        Box("Sorry, Save SER file failed", MB_OK | MB_ICONERROR);
        return;
    }
    if (openFile) openFile(file);
    Box("Save SER file successfully", MB_OK | MB_ICONINFORMATION);
}

void CDlgSNCfg::OnLoad()
{
    const QString file = pickFile ? pickFile(false, "SN Config File(*.snc)") : QString();
    if (file.isEmpty()) return;
    LoadFromFile(file.toStdString());
}

// The host is cleared first, so the values read back and shown are those of the empty
// configuration. The combo is set silently because the host needs no further change.
void CDlgSNCfg::ResetToDisable()
{
    m_host.ClearSNConfig();
    LoadValues();
    PushValues();
    SelectGenerator("Disable");
}

int CDlgSNCfg::LoadFromFile(const CString& path)
{
    if (m_host.LoadSNCFile(path) != 1) {
        // If the failed load left the host with another generator than the combo shows, the combo
        // wins and its generator is bound again.
        if (CurrentValue(m_combo).toStdString() != m_host.GetGeneratorName().GetString()) OnSelChangeGenerator();
        return -1;
    }
    LoadValues();
    const CString name = m_host.GetGeneratorName();
    SelectGenerator(name);
    PushValues();
    if (name != "Disable") {
        // The generator is bound anew after the file is read, then attached to the view.
        m_host.UnloadSNGenerator();
        if (m_host.LoadSNGenerator(name) != 1) {
            Box("Load SN generator failed", MB_OK | MB_ICONERROR);
            return -1;
        }
        m_view->AttachGenerator(m_host);
        ShowWhereNumberingGoesOn();
    }
    // These questions come after the load because the chip name to compare is the one read from
    // the file. Both may be asked, and a No to either undoes the load. Without an open project
    // neither is asked.
    if (m_project.loaded) {
        if (!m_project.chipSupportsSN) {
            const char* text = "工程中的驱动不支持序列号的烧录，不能进行序列号的烧录,是否继续?";
            PrintLog(2, "%s", text);
            if (Box(text, MB_YESNO | MB_ICONWARNING) != IDYES) {
                ResetToDisable();
                return 0;
            }
        }
        if (m_host.GetChipName() != m_project.chipName) {
            CString text;
            text.Format("The SNC belong to %s is not match with the project opened , Do you want to continue?",
                        m_host.GetChipName().GetString());
            if (Box(text, MB_YESNO | MB_ICONWARNING) != IDYES) {
                ResetToDisable();
                return 0;
            }
        }
    }
    return 0;
}

void CDlgSNCfg::OnSNDB()
{
    if (CurrentValue(m_combo) == "Disable") {
        Box("Sorry, Please select a sn generator first");
        return;
    }
    uint32_t start = 0, total = 0, index = 0;
    ReadControls(start, total, index);
    // The batch's last index: start + total - 1, whatever the start.
    const uint32_t last = total == 0 ? 0 : m_host.GetStart() + total - 1;
    CSNClientMng::GetInstance().SetVerifyCounter(total);
    // Being local, the dialog joins its worker when it is destroyed, so no preparation is still
    // using the host after this method returns.
    CDlgGenerateSNDB dialog(m_host, last, m_cfg, this);
    dialog.exec();
}

// With a generator set, the values are applied, the generator's own settings stored and the module
// preloaded, in that order; a failure at any step returns early and keeps the dialog open. The
// three calls signal success differently: 1, non-zero and 0. With "Disable" the dialog simply
// closes.
void CDlgSNCfg::reject()
{
    const CString name = m_host.GetGeneratorName();
    if (name != "Disable") {
        if (ApplyValues() != 1) return;
        if (m_host.SaveSNGerCtrlsValue() == 0) return;
        if (m_host.PreLoad() != 0) {
            Box("Preloading SN module failed, Please Check!", MB_OK | MB_ICONERROR);
            return;
        }
        // Preloading comes first; the index found here is the one logged below and shown in the
        // edit.
        ShowWhereNumberingGoesOn();
        if (!m_project.chipSupportsSN) {
            PrintLog(1, "SN program is not support on this chip");
        } else {
            PrintLog(0, "SN Generator [%s] is enabled, Start Index=%d, Total Number=%d, Idx to Program=%d",
                     name.GetString(), int(m_startValue), int(m_totalValue), int(m_indexValue));
        }
        // Runs after the numbering is final and before the dialog ends, also for a chip without
        // serial-number support.
        if (m_project.generateDataFile) m_project.generateDataFile();
    }
    QDialog::reject();
}
