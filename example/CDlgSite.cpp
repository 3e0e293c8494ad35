/*
 * Builds the panel of one site and turns its buttons into commands for the control. A command
 * handler checks Ready, streams the site's sn and the arguments into a CSerial and gives it to
 * Send, which calls ServerDoCmd and unpacks the reply if one is wanted; a result of 0 counts as
 * success. Progress, status and result arrive separately, through the Set methods. The panel keeps
 * plain pointers to the site, control and log and deletes none of them, so they must stay valid
 * while it is in use.
 */
#include "CDlgSite.h"

#include "CDlgInfo.h"
#include "CDlgLog.h"
#include "DemoPayload.h"

#include "common/platform/MsgBoxHook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

using connector::QjVariant;

namespace {
void Box(const std::string& text) { ShowMessageBox(text, "ConnectorDemo", MB_OK); }

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...)
{
    // Text beyond 1023 bytes is cut off, so lists of many lines are built by appending several
    // short results.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
} // namespace

CDlgSite::CDlgSite(SiteEntry* site, connector::IConnectorCtl* control, CDlgLog* log, std::vector<CustomTagDef> tags,
                   QWidget* parent)
    : QWidget(parent), m_log(log), m_site(site), m_control(control), m_tags(std::move(tags)),
      m_progress(new QProgressBar(this)), m_title(new QLineEdit(this)), m_command(new QComboBox(this)),
      m_status(new QLineEdit(this)), m_result(new QLineEdit(this)), m_custom(new QComboBox(this)),
      m_interface(new QComboBox(this)), m_dataFile(new QLineEdit(this))
{
    setObjectName("sitePanel");
    auto named = [](QWidget* w, int id) {
        w->setObjectName(QString("ctl%1").arg(id));
        return w;
    };
    named(m_progress, 1011);
    named(m_title, 1018);
    named(m_command, 1026);
    named(m_status, 1017);
    named(m_result, 1024);
    named(m_custom, 1063);
    named(m_interface, 1065);
    named(m_dataFile, 1073);
    m_title->setReadOnly(true);
    m_status->setReadOnly(true);
    m_result->setReadOnly(true);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status->setMinimumWidth(80);
    m_result->setMinimumWidth(80);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    // Makes a button, names it after its id (1020 gives ctl1020), connects its click to the given
    // member and returns it for placing in the grid.
    auto button = [&](int id, const char* text, void (CDlgSite::*slot)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        named(b, id);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    grid->addWidget(m_title, 0, 0, 1, 3);
    grid->addWidget(m_progress, 0, 3, 1, 3);
    grid->addWidget(new QLabel(QString::fromUtf8("命令选择："), this), 0, 6);
    grid->addWidget(m_command, 0, 7);
    grid->addWidget(button(1020, "DoJob", &CDlgSite::OnDoJob), 0, 8);
    grid->addWidget(new QLabel(QString::fromUtf8("状态："), this), 0, 9);
    grid->addWidget(m_status, 0, 10);
    grid->addWidget(new QLabel(QString::fromUtf8("结果:"), this), 0, 11);
    grid->addWidget(m_result, 0, 12);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(new QLabel("1--4", this));
    for (int i = 0; i < 8; ++i) {
        // The second label goes in just before index 4, which is box 5. The boxes' ids run from
        // 1027 for box 1 to 1034 for box 8.
        if (i == 4) boxes->addWidget(new QLabel("5--8", this));
        m_adapter[i] = new QCheckBox(this);
        named(m_adapter[i], 1027 + i);
        boxes->addWidget(m_adapter[i]);
    }
    grid->addLayout(boxes, 1, 0, 1, 3);
    grid->addWidget(button(1023, "GetAdapterEn", &CDlgSite::OnGetAdapterEn), 1, 3);
    grid->addWidget(button(1022, "SetAdapterEn", &CDlgSite::OnSetAdapterEn), 1, 4);
    grid->addWidget(button(1035, "SetSN", &CDlgSite::OnSetSN), 1, 5);
    grid->addWidget(button(1060, "GetSktCounter", &CDlgSite::OnGetSktCounter), 1, 6);
    grid->addWidget(button(1061, "GetErrCode", &CDlgSite::OnGetErrCode), 1, 7);
    grid->addWidget(button(1062, "GetUniqueID", &CDlgSite::OnGetUniqueID), 1, 8);

    grid->addWidget(new QLabel(QString::fromUtf8("Custom命令选择:"), this), 2, 0);
    grid->addWidget(m_custom, 2, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Custom命令数据文件:"), this), 2, 2);
    grid->addWidget(m_dataFile, 2, 3, 1, 2);
    grid->addWidget(button(1072, "...", &CDlgSite::OnBrowseDataFile), 2, 5);
    grid->addWidget(button(1064, "执行Custom命令", &CDlgSite::OnCustomCommand), 2, 6);
    grid->addWidget(new QLabel(QString::fromUtf8("接口命令:"), this), 2, 7);
    grid->addWidget(m_interface, 2, 8);
    grid->addWidget(button(1066, "执行接口命令", &CDlgSite::OnInterfaceCommand), 2, 9);

    // The site may be null: the title then stays empty, and Ready turns the commands down later.
    if (m_site) {
        m_title->setText(QString::fromStdString(Fmt("%s(%s)-%s", m_site->sn.c_str(), m_site->alias.c_str(),
                                                    m_site->model.c_str())));
        if (m_site->model == "ZT4100" || m_site->model == "RX300") m_adapter[0]->setChecked(true);
    }
    for (const char* c : {"Program", "BlankCheck", "Erase", "Verify", "Secure", "AutoStart", "InsertionCheck"})
        m_command->addItem(c);
    m_command->setCurrentIndex(0);
    // OnCustomCommand finds the tag again by the name shown here, so the entries must stay equal
    // to TagName.
    for (const CustomTagDef& t : m_tags) m_custom->addItem(QString::fromStdString(t.TagName));
    if (m_custom->count()) m_custom->setCurrentIndex(0);
    m_interface->addItem("GetSktInfoExt");
    m_interface->setCurrentIndex(0);
}

void CDlgSite::Log(const std::string& text)
{
    if (m_log) m_log->Post(0, text);
}

bool CDlgSite::Ready()
{
    // Send uses m_control without a test and the handlers read m_site, so each of them must stop
    // when this returns false; the user has been told by then.
    if (m_site && m_control) return true;
    Box("参数错误");
    return false;
}

long CDlgSite::Send(const char* name, const CSerial& payload, CSerial* reply)
{
    QjVariant out;
    const long r = m_control->ServerDoCmd(name, StreamToVariant(payload), &out);
    // The reply is unpacked whatever the result, so callers check the result before they read from
    // it. A null reply skips this step.
    if (reply) VariantToStream(out, *reply);
    return r;
}

void CDlgSite::SetProgress(uint32_t current, uint32_t total)
{
    m_progress->setRange(0, 100);
    // The product is taken in 64 bits because current * 100 passes 32 bits from about 43 million
    // on. 3 of 8 gives 37, and a total of 0 gives 0 instead of a division by zero.
    m_progress->setValue(total ? int(uint64_t(current) * 100 / total) : 0);
}

// Only the word is shown, as eight hex digits (0x5 gives 00000005); the count is ignored.
void CDlgSite::SetStatus(uint32_t, uint32_t word) { m_status->setText(QString::asprintf("%08X", word)); }

void CDlgSite::SetResult(uint32_t, uint32_t word) { m_result->setText(QString::asprintf("%08X", word)); }

uint32_t CDlgSite::AdapterMask() const
{
    uint32_t mask = 0;
    // Index i sets bit i, so boxes 1 and 3 ticked give 0x5.
    for (int i = 0; i < 8; ++i)
        if (m_adapter[i]->isChecked()) mask |= 1u << i;
    return mask;
}

void CDlgSite::SetAdapterMask(uint32_t mask)
{
    // Sets all eight boxes, clearing those whose bit is 0. Bits above 7 have no box and are
    // dropped: 0x105 ticks boxes 1 and 3.
    for (int i = 0; i < 8; ++i) m_adapter[i]->setChecked((mask >> i) & 1);
}

int CDlgSite::FirstTicked() const
{
    for (int i = 0; i < 8; ++i)
        if (m_adapter[i]->isChecked()) return i + 1;
    return 0;
}

void CDlgSite::OnDoJob()
{
    if (!Ready()) return;
    // Cleared before the job is sent, so that an old result is not taken for this job's and a new
    // one is not wiped.
    m_result->clear();
    if (!m_site->initialised) {
        Box("站点工作环境还未初始化，请先初始化");
        return;
    }
    m_lastCommand = m_command->currentText().toStdString();
    Log("DoJob:" + m_lastCommand);
    CSerial p;
    p << m_site->sn << m_lastCommand;
    if (Send("DoJob", p, nullptr) != 0) Box("命令执行失败");
}

void CDlgSite::OnGetAdapterEn()
{
    if (!Ready()) return;
    CSerial p, reply;
    p << m_site->sn;
    const long r = Send("GetAdapterEn", p, &reply);
    if (r == -1) {
        Box("命令执行失败");
        return;
    }
    if (r == 0) {
        uint32_t mask = 0;
        // A reply that cannot be read throws. The boxes are set only after the read, so they then
        // keep their state.
        try {
            reply >> mask;
        } catch (const CQJException&) {
            Box("命令执行失败");
            return;
        }
        SetAdapterMask(mask);
    }
    Box("命令执行成功");
}

void CDlgSite::OnSetAdapterEn()
{
    if (!Ready()) return;
    CSerial p;
    p << m_site->sn << AdapterMask();
    Box(Send("SetAdapterEn", p, nullptr) != 0 ? "命令执行失败" : "命令执行成功");
}

CSerial CDlgSite::CounterPayload() const
{
    // Shared by SetSN, GetSktCounter and GetErrCode, so a change here alters all three commands.
    // The casts fix the width of each streamed field; another type would shift the fields after
    // it.
    CSerial p;
    p << m_site->sn << uint8_t(1) << uint8_t(0) << uint32_t(0) << uint32_t(1) << uint64_t(0) << uint32_t(4)
      << uint32_t(0x66666666);
    return p;
}

void CDlgSite::OnSetSN()
{
    if (!Ready()) return;
    CSerial en;
    en << m_site->sn << uint32_t(1);
    // SetSN is sent only once EnableSN has returned 0.
    if (Send("EnableSN", en, nullptr) != 0) return;
    Box(Send("SetSN", CounterPayload(), nullptr) == 0 ? "SN设置成功" : "SN设置失败");
}

void CDlgSite::OnGetSktCounter()
{
    if (!Ready()) return;
    CSerial reply;
    if (Send("GetSktCounter", CounterPayload(), &reply) != 0) {
        Box("Get Socket Counter Failed");
        return;
    }
    try {
        uint32_t n = 0;
        reply >> n;
        std::string text = Fmt("Socket Number: %u\r\n", n);
        // The count comes from the reply, so the list stops at 64 sockets, while the first line
        // still shows the full number. A reply with fewer pairs than announced ends in the catch,
        // and no partial list appears.
        for (uint32_t i = 0; i < n && i < 64; ++i) {
            uint32_t pass = 0, limit = 0;
            reply >> pass >> limit;
            // All bits set marks a socket that does not exist. This is tested on the unsigned
            // value, before the cast to int would print it as -1.
            text += pass == 0xFFFFFFFFu ? Fmt("SKT[%u] Not Exist\r\n", i + 1)
                                        : Fmt("SKT[%u] PassCnt=%d, LimitCnt=%d\r\n", i + 1, int(pass), int(limit));
        }
        Box(text);
    } catch (const CQJException&) {
        Box("Get Socket Counter Failed");
    }
}

void CDlgSite::OnGetErrCode()
{
    if (!Ready()) return;
    CSerial reply;
    if (Send("GetErrCode", CounterPayload(), &reply) != 0) {
        Box("Get Socket ErrCode Failed");
        return;
    }
    try {
        uint32_t n = 0;
        reply >> n;
        std::string text = Fmt("Socket Number: %u\r\n", n);
        for (uint32_t i = 0; i < n && i < 64; ++i) {
            uint32_t code = 0;
            // Each socket has one word here, not the pair that OnGetSktCounter reads. Codes are
            // padded to four digits: 0x1F shows as 0x001F.
            reply >> code;
            text += Fmt("SKT[%u] ErrCode 0x%04X\r\n", i + 1, code);
        }
        Box(text);
    } catch (const CQJException&) {
        Box("Get Socket ErrCode Failed");
    }
}

void CDlgSite::OnGetUniqueID()
{
    if (!Ready()) return;
    const int socket = FirstTicked();
    CSerial p;
    // After the sn come the tag, the data length of 4 bytes and the data itself: the first ticked
    // box, or 255 when none is ticked. This is the layout that OnCustomCommand also sends.
    p << m_site->sn << uint32_t(0x20000300) << uint32_t(4) << uint32_t(socket ? socket : 255);
    if (Send("DoCustom", p, nullptr) != 0) Box(Fmt("执行Custom命令错误TagID=0x%X", 0x20000300u));
}

void CDlgSite::OnCustomCommand()
{
    const std::string name = m_custom->currentText().toStdString();
    // The pointers are tested here as well, because this check comes before Ready and reads
    // m_site.
    if (m_site && m_control && !m_site->initialised) {
        Box("站点工作环境还未初始化，请先初始化");
        return;
    }
    if (!Ready()) return;
    for (const CustomTagDef& t : m_tags) {
        if (t.TagName != name) continue;
        std::vector<uint8_t> data;
        const std::string file = m_dataFile->text().toStdString();
        // No file name means a tag without data, which the user must confirm. An existing but
        // empty file also sends size 0, without the question.
        if (!file.empty()) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                Box(Fmt("打开参数Bin失败，请确认文件:%s", file.c_str()));
                return;
            }
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (ShowMessageBox(Fmt("确定%s[0x%08X] 不需要传递参数么?", t.TagName.c_str(), t.TagID), "ConnectorDemo",
                                  MB_YESNO) != IDYES) {
            return;
        }
        Log(Fmt("Do Tag:0x%08X, DataSize:0x%X", t.TagID, unsigned(data.size())));
        CSerial p;
        // The size is sent even when it is 0; only the bytes after it are left out.
        p << m_site->sn << t.TagID << uint32_t(data.size());
        if (!data.empty()) p.SerialInBuff(uint32_t(data.size()), data.data());
        const long r = Send("DoCustom", p, nullptr);
        if (r != 0) Box(Fmt("执行Custom命令错误TagID=0x%X", t.TagID));
        Log(Fmt("DoCustom ReturnCode:%ld", r));
    }
}

void CDlgSite::OnInterfaceCommand()
{
    if (!Ready()) return;
    // A new entry in the combo box does nothing until it is handled here.
    if (m_interface->currentText() != "GetSktInfoExt") return;
    CSerial p, reply;
    p << m_site->sn;
    std::string text;
    if (Send("GetSktInfoExt", p, &reply) != 0) {
        Box("Get SktInfoExt Fail");
        return;
    }
    // The text is read in full before the window is made, so an unreadable reply shows only the
    // failure box.
    try {
        text = ReadDemoText(reply);
    } catch (const CQJException&) {
        Box("Get SktInfoExt Fail");
        return;
    }
    CDlgInfo info(QString::fromUtf8(text.c_str()), this);
    info.exec();
}

void CDlgSite::OnBrowseDataFile()
{
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(), "CustomTag Data File(*.bin)");
    // Cancelling gives an empty name, and the path already entered is kept.
    if (!f.isEmpty()) m_dataFile->setText(f);
}
