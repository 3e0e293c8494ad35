/*
 * Edits one task record, m_task, whose fields belong to two ways of sending it, Command2 and
 * Command3. ReadControls moves the controls into m_task and ShowValues goes the other way, while
 * SelectCommand and OnCommandChanged keep m_task.command and the enabled group in step. Save, Load
 * and OK first read the controls, so m_task is current before it is written, merged or checked. OK
 * then logs the task, remembers extension and command in the ini file and closes.
 */
#include "CDlgSProtocalTask.h"

#include "automation/CAutoSProtocal.h"

#include "common/CLogMsg.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>
#include <vector>

namespace {
const char* const kCaption = "SProtocal Task Setting";
// The hint tells the operator to choose Command2 if the automation software cannot save its
// coordinates in one tsk file and Command3 otherwise, with XY positions where the first pick and
// place positions have to be set.
const char* const kHint =
    "注意: 如果自动化软件不支持将坐标数据保存成一个tsk文件,则选择Command2,否则选择Command3.\r\n"
    "如果选择Command3,又需要对初始芯片取放坐标进行设置，请对应设置XY位置";
// What the operator is told when a text field would break the command
// text apart: the fields are joined by commas.
const char* const kUnsendable = "%s must not contain ',' or a NUL character: the task data are sent as one "
                                "comma-separated text.";

QString ToQ(const CString& text) { return QString::fromUtf8(text.GetString(), text.GetLength()); }
CString FromQ(const QString& text) { return CString(text.toUtf8().toStdString()); }

CString IniPath() { return CString(AppDir() + "/MultiCfg.ini"); }

QPushButton* Button(const char* text, const char* id, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    return b;
}

QCheckBox* Check(const char* text, const char* id, QWidget* parent)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(id);
    return c;
}

QLineEdit* TextEdit(const char* id, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(id);
    return e;
}
} // namespace

CDlgSProtocalTask::CDlgSProtocalTask(QWidget* parent) : CDialog(parent)
{
    setObjectName("216");
    setWindowTitle(kCaption);

    auto* hint = new QLabel(QString::fromUtf8(kHint).replace("\r\n", "\n"), this);
    hint->setObjectName("1363");
    hint->setWordWrap(true);
    m_combo = new QComboBox(this);
    m_combo->setObjectName("1359");
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(new QLabel("Select Command To Send The Task Data:", this));
    commandRow->addWidget(m_combo, 1);

    auto* group2 = new QGroupBox("Command2 Setting", this);
    // UnsignedEdit creates the edit as a child of the dialog; adding it to the group's layout
    // below makes the group its parent.
    m_lot = UnsignedEdit("1310");
    m_adapter = TextEdit("1311", group2);
    m_browseAdapter = Button("...", "1308", group2);
    m_tray = TextEdit("1312", group2);
    m_browseTray = Button("...", "1080", group2);
    m_tape = TextEdit("1313", group2);
    m_browseTape = Button("...", "1081", group2);
    m_x = UnsignedEdit("1314");
    m_y = UnsignedEdit("1129");
    m_tapeIn = Check("Tape In", "1309", group2);
    auto* g2 = new QGridLayout(group2);
    g2->addWidget(new QLabel("Pass Lot:", group2), 0, 0);
    g2->addWidget(m_lot, 0, 1);
    g2->addWidget(m_tapeIn, 0, 2);
    g2->addWidget(new QLabel("Adapter Data:", group2), 1, 0);
    g2->addWidget(m_adapter, 1, 1);
    g2->addWidget(m_browseAdapter, 1, 2);
    g2->addWidget(new QLabel("Tray Data:", group2), 2, 0);
    g2->addWidget(m_tray, 2, 1);
    g2->addWidget(m_browseTray, 2, 2);
    g2->addWidget(new QLabel("Tape Data:", group2), 3, 0);
    g2->addWidget(m_tape, 3, 1);
    g2->addWidget(m_browseTape, 3, 2);
    g2->addWidget(new QLabel("X Position:", group2), 4, 0);
    g2->addWidget(m_x, 4, 1);
    g2->addWidget(new QLabel("Y Position:", group2), 5, 0);
    g2->addWidget(m_y, 5, 1);

    auto* group3 = new QGroupBox("Command3 Setting", this);
    m_lot3 = UnsignedEdit("1315");
    m_taskPath = TextEdit("1317", group3);
    m_browseTaskPath = Button("...", "1318", group3);
    m_supplySet = Check("Supply Start Position Set", "1360", group3);
    m_okSet = Check("OK Start Position Set", "1361", group3);
    m_ngSet = Check("NG Start Position Set", "1362", group3);
    m_supplyX = UnsignedEdit("1319");
    m_supplyY = UnsignedEdit("1320");
    m_okX = UnsignedEdit("1321");
    m_okY = UnsignedEdit("1322");
    m_ngX = UnsignedEdit("1323");
    m_ngY = UnsignedEdit("1324");
    m_reelStart = UnsignedEdit("1325");
    auto* g3 = new QGridLayout(group3);
    g3->addWidget(new QLabel("Pass Lot:", group3), 0, 0);
    g3->addWidget(m_lot3, 0, 1, 1, 3);
    g3->addWidget(new QLabel("Tsk Path:", group3), 1, 0);
    g3->addWidget(m_taskPath, 1, 1, 1, 3);
    g3->addWidget(m_browseTaskPath, 1, 4);
    const struct {
        QCheckBox* set;
        const char* xLabel;
        QLineEdit* x;
        const char* yLabel;
        QLineEdit* y;
    } rows[] = {{m_supplySet, "Supply X Position:", m_supplyX, "Supply Y Position:", m_supplyY},
                {m_okSet, "OK X Position:", m_okX, "OK Y Position:", m_okY},
                {m_ngSet, "NG X Position:", m_ngX, "NG Y Position:", m_ngY}};
    // A pass uses two grid rows, the check box and below it the X and Y edits. The boxes land on
    // rows 2, 4 and 6, which leaves row 8 for the reel position.
    int row = 2;
    for (const auto& r : rows) {
        g3->addWidget(r.set, row++, 0, 1, 5);
        g3->addWidget(new QLabel(r.xLabel, group3), row, 0);
        g3->addWidget(r.x, row, 1);
        g3->addWidget(new QLabel(r.yLabel, group3), row, 2);
        g3->addWidget(r.y, row++, 3);
    }
    g3->addWidget(new QLabel("Reel Start Position:", group3), row, 0);
    g3->addWidget(m_reelStart, row, 1);

    auto* save = Button("Save", "1143", this);
    auto* load = Button("Load", "1149", this);
    auto* ok = Button("OK", "1307", this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(load);
    buttons->addStretch();
    buttons->addWidget(ok);

    auto* groups = new QHBoxLayout;
    groups->addWidget(group2, 1);
    groups->addWidget(group3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(commandRow);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    // The browse buttons, Save and Load ask for their file through this function. An empty answer
    // means cancelled, and the callers treat an unset function the same way.
    pickFile = [this](bool saving, const QString& filter) {
        return saving ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                      : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };

    // OnInitDialog: the remembered extension and command, the combo box
    // entries and the groups of the command.
    LoadTaskDefaults();
    // Has to run before SelectCommand, which enables the coordinate edits according to the check
    // marks set here.
    ShowValues();
    // The first entry added becomes the current one and emits a change. Were OnCommandChanged
    // connected by now, that would set the command to 2 and lose a remembered 3, so the connection
    // is made further down. SelectCommand in turn needs the entries, as it compares with their
    // count.
    m_combo->addItem("Command2");
    m_combo->addItem("Command3");
    SelectCommand(m_task.command);

    connect(m_combo, &QComboBox::currentIndexChanged, this, &CDlgSProtocalTask::OnCommandChanged);
    const auto pairFollows = [this](QCheckBox* set, QLineEdit* x, QLineEdit* y) {
        // clicked is emitted for the user's click and not for setChecked, so ShowValues does not
        // switch the edits through this handler; the SelectCommand call after it does.
        connect(set, &QCheckBox::clicked, this, [set, x, y] {
            x->setEnabled(set->isChecked());
            y->setEnabled(set->isChecked());
        });
    };
    pairFollows(m_supplySet, m_supplyX, m_supplyY);
    pairFollows(m_okSet, m_okX, m_okY);
    pairFollows(m_ngSet, m_ngX, m_ngY);
    connect(m_browseAdapter, &QPushButton::clicked, this, &CDlgSProtocalTask::OnBrowseAdapter);
    connect(m_browseTray, &QPushButton::clicked, this, &CDlgSProtocalTask::OnBrowseTray);
    connect(m_browseTape, &QPushButton::clicked, this, &CDlgSProtocalTask::OnBrowseTape);
    connect(m_browseTaskPath, &QPushButton::clicked, this, &CDlgSProtocalTask::OnBrowseTaskPath);
    connect(save, &QPushButton::clicked, this, &CDlgSProtocalTask::SaveTaskFile);
    connect(load, &QPushButton::clicked, this, &CDlgSProtocalTask::LoadTaskFile);
    connect(ok, &QPushButton::clicked, this, &CDlgSProtocalTask::OnTaskOK);
}

QLineEdit* CDlgSProtocalTask::UnsignedEdit(const char* id) { return TextEdit(id, this); }

bool CDlgSProtocalTask::IsNeedTransTaskDataMachType(const SProtocalCfg& cfg)
{
    return CAutoSProtocal::IsNeedTransTaskDataMachType(cfg.NeedTransTaskDataMachType, cfg.MachType) == 1;
}

void CDlgSProtocalTask::LoadTaskDefaults()
{
    char ext[261] = {};
    GetPrivateProfileString("SProtocal", "AutoTaskFileExt", "tsk", ext, sizeof ext, IniPath());
    // A missing entry gives "tsk", but one that is present and empty ends here and leaves both
    // extension and command as they were.
    if (ext[0] == '\0') return;
    m_ext = QString::fromUtf8(ext);
    m_task.command = int(GetPrivateProfileInt("SProtocal", "AutoTaskLoadCmd", 3, IniPath()));
}

void CDlgSProtocalTask::SaveTaskDefaults()
{
    // The command is written after the extension has succeeded, so a failed first write does not
    // leave a new command beside an old extension.
    if (!WritePrivateProfileString("SProtocal", "AutoTaskFileExt", m_ext.toUtf8().constData(), IniPath())) return;
    WritePrivateProfileString("SProtocal", "AutoTaskLoadCmd", std::to_string(m_task.command).c_str(), IniPath());
}

void CDlgSProtocalTask::SelectCommand(int command)
{
    // An unknown command selects no entry and is then sent as command 3.
    const long long index = (long long)command - 2;
    // Signals are blocked because the lines below do the work of OnCommandChanged themselves.
    // Command 3 gives index 1 and stays 3; command 7 gives index 5, outside the two entries, so
    // the index becomes -1 and the stored command 1, which EnableCommandGroups treats like
    // Command3. The long long keeps the subtraction from overflowing for a command near INT_MIN.
    m_combo->blockSignals(true);
    m_combo->setCurrentIndex(index >= 0 && index < m_combo->count() ? int(index) : -1);
    m_combo->blockSignals(false);
    m_task.command = m_combo->currentIndex() + 2;
    EnableCommandGroups(m_task.command);
}

void CDlgSProtocalTask::OnCommandChanged(int index)
{
    // Entry 0 is Command2 and entry 1 is Command3. This offset and the one in SelectCommand rely
    // on the order in which the constructor adds them.
    m_task.command = index + 2;
    EnableCommandGroups(m_task.command);
}

void CDlgSProtocalTask::EnableCommandGroups(int command)
{
    // Any command but 2 enables the Command3 group. A coordinate pair there also needs its check
    // box ticked, so the boxes must hold their final state before this runs.
    const bool two = command == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{m_lot, m_tapeIn, m_adapter, m_tray, m_tape, m_x, m_y,
                                                      m_browseAdapter, m_browseTray, m_browseTape})
        w->setEnabled(two);
    for (QWidget* w : std::initializer_list<QWidget*>{m_taskPath, m_lot3, m_reelStart, m_supplySet, m_okSet, m_ngSet})
        w->setEnabled(!two);
    const std::initializer_list<std::pair<QCheckBox*, std::pair<QLineEdit*, QLineEdit*>>> pairs = {
        {m_supplySet, {m_supplyX, m_supplyY}}, {m_okSet, {m_okX, m_okY}}, {m_ngSet, {m_ngX, m_ngY}}};
    for (const auto& [set, xy] : pairs) {
        xy.first->setEnabled(!two && set->isChecked());
        xy.second->setEnabled(!two && set->isChecked());
    }
    m_browseTaskPath->setEnabled(true);
}

// The unsigned edits and the values they hold.
std::vector<std::pair<QLineEdit*, uint32_t HandlerTaskFile::*>> CDlgSProtocalTask::NumberEdits() const
{
    using T = HandlerTaskFile;
    // ReadControls and ShowValues both walk this table, so a number added here is read, checked
    // and shown without further code. Its order decides which bad field is reported first.
    return {{m_lot, &T::lot},         {m_x, &T::xPos},         {m_y, &T::yPos},   {m_lot3, &T::passLotCmd3},
            {m_supplyX, &T::supplyX}, {m_supplyY, &T::supplyY}, {m_okX, &T::okX}, {m_okY, &T::okY},
            {m_ngX, &T::ngX},         {m_ngY, &T::ngY},         {m_reelStart, &T::realStartPos}};
}

bool CDlgSProtocalTask::ReadControls(bool report)
{
    // Works on a copy that replaces m_task at the end, so a refused reading changes nothing. The
    // copy also carries over the command, which is not read from the combo box here.
    HandlerTaskFile read = m_task;
    for (const auto& [edit, value] : NumberEdits()) {
        bool ok = false;
        const uint number = edit->text().trimmed().toUInt(&ok);
        // The numbers of both groups are read, whichever command is selected. With report set, the
        // first bad one ends the reading with a message; without it, a bad field keeps the number
        // m_task already had. Empty, negative and larger than 4294967295 count as bad.
        if (ok) {
            read.*value = number;
        } else if (report) {
            ShowMessageBox(kNotUnsigned, kCaption, MB_OK | MB_ICONWARNING);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    read.adapterData = FromQ(m_adapter->text());
    read.tryData = FromQ(m_tray->text());
    read.tapeData = FromQ(m_tape->text());
    read.taskPath = FromQ(m_taskPath->text());
    read.tapeIn = m_tapeIn->isChecked() ? 1 : 0;
    read.supplySet = m_supplySet->isChecked() ? 1 : 0;
    read.okSet = m_okSet->isChecked() ? 1 : 0;
    read.ngSet = m_ngSet->isChecked() ? 1 : 0;
    m_task = read;
    return true;
}

void CDlgSProtocalTask::ShowValues()
{
    // Sets texts and check marks but neither the command nor the enabled state; callers run
    // SelectCommand afterwards for those.
    for (const auto& [edit, value] : NumberEdits()) edit->setText(QString::number(m_task.*value));
    m_adapter->setText(ToQ(m_task.adapterData));
    m_tray->setText(ToQ(m_task.tryData));
    m_tape->setText(ToQ(m_task.tapeData));
    m_taskPath->setText(ToQ(m_task.taskPath));
    m_tapeIn->setChecked(m_task.tapeIn != 0);
    m_supplySet->setChecked(m_task.supplySet != 0);
    m_okSet->setChecked(m_task.okSet != 0);
    m_ngSet->setChecked(m_task.ngSet != 0);
}

QString CDlgSProtocalTask::BrowseTitle(const QString& filter)
{
    const QString file = pickFile ? pickFile(false, filter) : QString();
    // The name goes into the field without folder and last extension: D:/data/chip.v2.Adp gives
    // chip.v2. A cancelled choice gives an empty text, which the callers put into their field.
    return file.isEmpty() ? QString() : QFileInfo(file).completeBaseName();
}

void CDlgSProtocalTask::OnBrowseAdapter()
{
    m_adapter->setText(BrowseTitle("Adapter Data(*.Adp);;All Files(*.*)"));
}

void CDlgSProtocalTask::OnBrowseTray() { m_tray->setText(BrowseTitle("Tray Data(*.Try);;All Files(*.*)")); }

void CDlgSProtocalTask::OnBrowseTape() { m_tape->setText(BrowseTitle("Tape Data(*.Rel);;All Files(*.*)")); }

void CDlgSProtocalTask::OnBrowseTaskPath()
{
    // The file type names the extension: it is translated before the extension goes in.
    const QString filter = UiText("Task File(*.%1)").arg(m_ext) + ";;All Files(*.*)";
    // Takes the whole path, unlike the other three browse buttons, which take the bare name.
    m_taskPath->setText(pickFile ? pickFile(false, filter) : QString());
}

void CDlgSProtocalTask::SaveTaskFile()
{
    // Reading comes before the file question, so a bad number is reported before the user has to
    // choose a name.
    if (!ReadControls(true)) return;
    QString name = pickFile ? pickFile(true, kTaskFilter) : QString();
    // A cancelled question writes nothing and says nothing.
    if (name.isEmpty()) return;
    // A name without a suffix gets the task extension: job is extended, while job.v2 already has
    // the suffix v2 and stays as typed.
    if (QFileInfo(name).suffix().isEmpty()) name += HandlerTaskFile::kExtension;
    if (m_task.Save(name.toStdString()) != 0) {
        ShowMessageBox(kSaveFail, kCaption, MB_OK | MB_ICONERROR);
        return;
    }
    ShowMessageBox(kSavePass, kCaption, MB_OK | MB_ICONINFORMATION);
}

void CDlgSProtocalTask::LoadTaskFile()
{
    const QString name = pickFile ? pickFile(false, kTaskFilter) : QString();
    if (name.isEmpty()) return;
    // Binary mode hands the bytes to the parser unchanged, without line-end translation.
    std::ifstream in(name.toStdString(), std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The order of the tests matters: a file that could not be opened or read ends the condition
    // before ParseTaskFile, so no empty or partial text is parsed. Reading through the buffer
    // iterators does not set the stream's end-of-file state, so a complete read passes the first
    // test.
    if (!in || in.bad() || ParseTaskFile(CString(std::move(text))) != 0) {
        ShowMessageBox(kLoadFail, kCaption, MB_OK | MB_ICONERROR);
        return;
    }
    ShowMessageBox(kLoadPass, kCaption, MB_OK | MB_ICONINFORMATION);
}

int CDlgSProtocalTask::ParseTaskFile(const CString& text)
{
    // The other command's fields keep what the controls show.
    ReadControls(false);
    // Parses into a copy, so a rejected text leaves m_task with the values just read from the
    // controls and the controls themselves untouched. On success the values are shown first and
    // the command selected second, because the enabled state depends on the check marks.
    HandlerTaskFile loaded = m_task;
    if (loaded.Parse(text.GetString(), size_t(text.GetLength())) != 0) return -1;
    m_task = loaded;
    ShowValues();
    SelectCommand(m_task.command);
    return 0;
}

void CDlgSProtocalTask::OnTaskOK()
{
    if (!ReadControls(true)) return;
    // The returned key is compared by content with the table below, which gives the label the
    // operator sees and the edit to focus: TryData is reported as "Tray Data". The keys in the
    // table therefore have to match those of FindUnsendableField. The dialog stays open.
    if (const char* key = m_task.FindUnsendableField()) {
        const std::initializer_list<std::pair<const char*, std::pair<const char*, QLineEdit*>>> fields = {
            {"AdapterData", {"Adapter Data", m_adapter}},
            {"TryData", {"Tray Data", m_tray}},
            {"TapeData", {"Tape Data", m_tape}},
            {"TaskPath", {"Tsk Path", m_taskPath}}};
        for (const auto& [name, field] : fields) {
            if (std::string(name) != key) continue;
            CString text;
            text.Format(kUnsendable, field.first);
            ShowMessageBox(text.str(), kCaption, MB_OK | MB_ICONWARNING);
            field.second->setFocus();
        }
        return;
    }
    LogTaskSetting();
    // Remembers just the extension and the command for the next opening; the task's own values
    // reach a file through Save.
    SaveTaskDefaults();
    accept();
}

void CDlgSProtocalTask::LogTaskSetting()
{
    // Without a log the task is accepted all the same, just unrecorded.
    if (!m_log) return;
    const HandlerTaskFile& t = m_task;
    const auto yesNo = [](int on) { return on ? "YES" : "NO"; };
    m_log->PrintLog(0, "****************Handler Task Setting**************");
    // Both commands have a pass lot of their own, and the one logged belongs to the selected
    // command. The same split decides which of the remaining fields are written below.
    m_log->PrintLog(0, "Pass Lot:%u", t.command == 2 ? t.lot : t.passLotCmd3);
    if (t.command == 2) {
        m_log->PrintLog(0, "Tape In:%s", t.tapeIn ? "TRUE" : "FALSE");
        m_log->PrintLog(0, "Adapter Data:%s", t.adapterData.GetString());
        m_log->PrintLog(0, "Tray Data:%s", t.tryData.GetString());
        m_log->PrintLog(0, "Tape Data:%s", t.tapeData.GetString());
        m_log->PrintLog(0, "XPos:%u, YPos:%u", t.xPos, t.yPos);
    } else {
        m_log->PrintLog(0, "Task Path:%s", t.taskPath.GetString());
        // The coordinates are logged even when their check box is off; the YES or NO before them
        // tells whether the position is set.
        m_log->PrintLog(0, "Supply Start Position Set:%s, X:%u, Y:%u", yesNo(t.supplySet), t.supplyX, t.supplyY);
        m_log->PrintLog(0, "OK Start Position Set:%s, X:%u, Y:%u", yesNo(t.okSet), t.okX, t.okY);
        m_log->PrintLog(0, "NG Start Position Set:%s, X:%u, Y:%u", yesNo(t.ngSet), t.ngX, t.ngY);
        m_log->PrintLog(0, "Reel Start Position:%u", t.realStartPos);
    }
    m_log->PrintLog(0, "**************************************************");
}
