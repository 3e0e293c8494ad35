/*
 * Fills a form from a site's record and, on Set, checks the input, builds the record to send and
 * delivers it on a separate thread. That thread touches no widget: it hands its result through
 * QueuedCall to SetDone, which joins the thread, enables Set again and commits the values only on
 * result 0. A joinable m_sender is the sole mark of a delivery under way, so OnSet and reject do
 * nothing until SetDone has run.
 */
#include "CDlgSiteSetting.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteSetting.h"
#include "ui/BlockingCall.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <system_error>

namespace {

QString Q(const CString& text)
{
    return QString::fromUtf8(text.GetString());
}

CString C(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}

// An integer field: its value, or -1 when it holds none.
int IntOf(const QLineEdit* edit)
{
    // An empty field or a lone minus sign passes the validator but fails here. The resulting -1
    // lies outside the hour and minute ranges, so CheckSiteSettingInput refuses it.
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : -1;
}

// The items are read back by their place: they show in the program's language.
QComboBox* Choices(QWidget* parent, int id, const QStringList& items)
{
    auto* box = new QComboBox(parent);
    for (const QString& item : items) box->addItem(UiText(item));
    // The dialog id becomes the object name, which is how Control() finds the widget again.
    box->setObjectName(QString::number(id));
    return box;
}

QLineEdit* Edit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

} // namespace

CDlgSiteSetting::CDlgSiteSetting(CDevMng& manager, SITEINFO* site, QWidget* parent)
    : CDialog(parent), m_manager(manager), m_site(site)
{
    setWindowTitle("Site Setting");
    auto* column = new QVBoxLayout(this);

    auto* basic = new QGroupBox("Basic", this);
    auto* basicForm = new QFormLayout(basic);
    m_alias = Edit(this, 1046);
    basicForm->addRow("Alias:", m_alias);
    m_date = new QDateEdit(QDate::currentDate(), this);
    m_date->setObjectName("1049");
    m_date->setDisplayFormat("yyyy/MM/dd");
    m_date->setCalendarPopup(true);
    m_hour = Edit(this, 1047);
    m_minute = Edit(this, 1048);
    // At most nine digits, so the largest entry, 999999999, still fits an int. The real range is
    // checked on Set.
    const auto* digits = new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,9}"), this);
    m_hour->setValidator(digits);
    m_minute->setValidator(digits);
    m_hour->setMaximumWidth(40);
    m_minute->setMaximumWidth(40);
    auto* time = new QHBoxLayout;
    time->addWidget(m_date, 1);
    time->addWidget(new QLabel("-", this));
    time->addWidget(m_hour);
    time->addWidget(new QLabel("-", this));
    time->addWidget(m_minute);
    basicForm->addRow("Time:", time);
    m_useNow = new QCheckBox("Use Current Time(YYYY/MM/DD-HH-MM)", this);
    m_useNow->setObjectName("1050");
    basicForm->addRow(m_useNow);
    m_backlight = Choices(this, 1051, {"Off", "5 Seconds", "10 Seconds", "30 Seconds", "60 Seconds", "Always On"});
    m_buzzer = Choices(this, 1052, {"Off", "On"});
    m_showTime = Choices(this, 1053, {"Off", "On"});
    basicForm->addRow("Backlight:", m_backlight);
    basicForm->addRow("Buzzer:", m_buzzer);
    basicForm->addRow("ShowtimeTag:", m_showTime);
    column->addWidget(basic);

    auto* notify = new QGroupBox("Socket Lifetime Notification", this);
    auto* notifyForm = new QFormLayout(notify);
    m_notifyMode = Choices(this, 1298, {"Disable", "Percent", "Absolute"});
    // Ten digits can still exceed 32 bits: 4294967295 converts, 4294967296 does not, and OnSet
    // refuses the latter.
    const auto* unsignedDigits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), this);
    m_percent = Edit(this, 1299);
    m_percent->setValidator(unsignedDigits);
    m_absolute = Edit(this, 1300);
    m_absolute->setValidator(unsignedDigits);
    auto* percentRow = new QHBoxLayout;
    percentRow->addWidget(m_percent, 1);
    percentRow->addWidget(new QLabel("%", this));
    notifyForm->addRow("NotifyMode:", m_notifyMode);
    notifyForm->addRow("Percent:", percentRow);
    notifyForm->addRow("Absolute:", m_absolute);
    column->addWidget(notify);

    auto* net = new QGroupBox("Net Link", this);
    auto* netForm = new QFormLayout(net);
    m_dhcp = Choices(this, 1059, {"Off", "On"});
    netForm->addRow("DHCP:", m_dhcp);
    const char* labels[4] = {"IP Address:", "Net Mask:", "GateWay:", "DNS:"};
    const QString octet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])";
    const QRegularExpression ipv4("^(" + octet + "\\.){3}" + octet + "$");
    for (int i = 0; i < 4; ++i) {
        m_address[i] = Edit(this, 1055 + i);
        m_address[i]->setValidator(new QRegularExpressionValidator(ipv4, m_address[i]));
        netForm->addRow(labels[i], m_address[i]);
    }
    column->addWidget(net);
    m_status = new QLabel(this);
    m_status->setObjectName("1060");
    column->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    auto* set = new QPushButton("Set", this);
    set->setObjectName("1");
    set->setDefault(true);
    auto* exit = new QPushButton("Exit", this);
    // Otherwise Exit would become the default button whenever it has the focus, and Enter would
    // close the dialog instead of pressing Set.
    exit->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(set);
    buttons->addWidget(exit);
    column->addLayout(buttons);

    m_set = set;
    connect(set, &QPushButton::clicked, this, &CDlgSiteSetting::OnSet);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_useNow, &QCheckBox::toggled, this, &CDlgSiteSetting::OnUseCurrentTime);
    connect(m_dhcp, &QComboBox::currentIndexChanged, this, &CDlgSiteSetting::OnDhcpChanged);

    m_useNow->setChecked(true);
    OnUseCurrentTime();
    // The PC's time is only a starting value; a record that holds a clock replaces it below.
    const QDateTime now = QDateTime::currentDateTime();
    m_hour->setText(QString::number(now.time().hour()));
    m_minute->setText(QString::number(now.time().minute()));
    // Without a site the defaults stay in the controls, and OnSet returns before it sends
    // anything.
    if (!m_site) return;
    const SiteSettingBlock& b = m_site->settings;
    m_alias->setText(Q(m_site->strAlias));
    // Year 0 counts as no stored clock, so today's date and the PC's time remain.
    if (b.year != 0) {
        m_date->setDate(QDate(b.year, b.month, b.day));
        m_hour->setText(QString::number(b.hour));
        m_minute->setText(QString::number(b.minute));
    }
    m_showTime->setCurrentIndex(b.showTime ? 1 : 0);
    m_buzzer->setCurrentIndex(b.buzzer ? 1 : 0);
    // Values 0 to 4 are list positions; anything larger, such as 7 or 10000, shows as the last
    // item, "Always On".
    m_backlight->setCurrentIndex(b.backlight <= 4 ? b.backlight : 5);
    // A mode above 2 has no item and shows as "Disable".
    m_notifyMode->setCurrentIndex(b.notifyMode <= 2 ? b.notifyMode : 0);
    m_percent->setText(QString::number(b.notifyPercent));
    m_absolute->setText(QString::number(b.notifyAbsolute));
    ShowNetParam();
}

void CDlgSiteSetting::OnUseCurrentTime()
{
    const bool free = !m_useNow->isChecked();
    m_date->setEnabled(free);
    m_hour->setEnabled(free);
    m_minute->setEnabled(free);
}

void CDlgSiteSetting::OnDhcpChanged()
{
    // ShowNetParam has locked the addresses of a site with status 3; without this return, a change
    // of the DHCP index would unlock them again.
    if (m_site && m_site->Status() == 3) return;
    const bool manual = m_dhcp->currentIndex() == 0;
    for (QLineEdit* a : m_address) a->setEnabled(manual);
}

void CDlgSiteSetting::ShowNetParam()
{
    if (!m_site) return;
    const CString* texts[4] = {&m_site->strIP, &m_site->strNetMask, &m_site->strGateway, &m_site->strDNS};
    for (int i = 0; i < 4; ++i) m_address[i]->setText(Q(*texts[i]));
    m_dhcp->setCurrentIndex(m_site->dwDHCP ? 1 : 0);
    if (m_site->Status() == 3) {
        for (QLineEdit* a : m_address) a->setEnabled(false);
        m_dhcp->setEnabled(false);
        m_status->setText(kNetLocked);
    } else {
        m_dhcp->setEnabled(true);
        // Called directly because setCurrentIndex emits no signal when the index stays the same,
        // as for a new dialog whose record has DHCP off.
        OnDhcpChanged();
        m_status->clear();
    }
}

int CDlgSiteSetting::IsNetParamChanged() const
{
    if (!m_site) return 0;
    const CString* texts[4] = {&m_site->strIP, &m_site->strNetMask, &m_site->strGateway, &m_site->strDNS};
    for (int i = 0; i < 4; ++i)
        if (C(m_address[i]->text()) != *texts[i]) return 1;
    // Any nonzero dwDHCP counts as "On": a stored 2 with index 1 selected is no change.
    return uint32_t(m_dhcp->currentIndex()) != (m_site->dwDHCP ? 1u : 0u) ? 1 : 0;
}

CDlgSiteSetting::~CDlgSiteSetting()
{
    // Destroying a joinable std::thread ends the program, and the worker still uses this dialog
    // for its queued call, so it must finish first.
    if (m_sender.joinable()) m_sender.join();
}

void CDlgSiteSetting::reject()
{
    if (IsSetting()) return;
    CDialog::reject();
}

void CDlgSiteSetting::OnSet()
{
    if (IsSetting()) return;
    const CString alias = C(m_alias->text());
    const int hour = IntOf(m_hour);
    const int minute = IntOf(m_minute);
    // An empty text means accepted; otherwise the text is the message to show. Hour and minute are
    // checked even while "Use Current Time" is ticked.
    const CString refusal = CheckSiteSettingInput(alias, hour, minute);
    if (!refusal.IsEmpty()) {
        m_manager.MsgBox(0, "%s", refusal.GetString());
        return;
    }
    bool percentOk = false, absoluteOk = false;
    const uint32_t percent = m_percent->text().toUInt(&percentOk);
    const uint32_t absolute = m_absolute->text().toUInt(&absoluteOk);
    if (!percentOk || !absoluteOk) {
        m_manager.MsgBox(0, "%s", kNotifyValueRefused);
        return;
    }
    if (!m_site) {
        m_manager.MsgBox(0, "Setting %s", "failed");
        return;
    }

    // The values go into a request; the record takes them only once the
    // programmer has them.
    SiteSettingRequest request;
    request.alias = alias;
    // Starting from the record's own block carries over any field that this dialog does not set.
    request.settings = m_site->settings;
    SiteSettingBlock& b = request.settings;
    QDate date = m_date->date();
    if (m_useNow->isChecked()) {
        // A single reading of the clock gives both date and time, so midnight passing during Set
        // cannot pair the old date with the new hour.
        const QDateTime now = QDateTime::currentDateTime();
        date = now.date();
        b.hour = uint8_t(now.time().hour());
        b.minute = uint8_t(now.time().minute());
        b.second = uint8_t(now.time().second());
    } else {
        // The input check has limited these to 0-23 and 0-59, so the narrowing loses nothing. The
        // form has no field for seconds: 23 and 59 go out as 23:59:00.
        b.hour = uint8_t(hour);
        b.minute = uint8_t(minute);
        b.second = 0;
    }
    b.year = uint16_t(date.year());
    b.month = uint8_t(date.month());
    b.day = uint8_t(date.day());
    // "Always On" is position 5 in the list but has a value of its own in the record; positions 0
    // to 4 are stored as they are.
    b.backlight = m_backlight->currentIndex() == 5 ? kBacklightAlwaysOn : uint16_t(m_backlight->currentIndex());
    b.buzzer = uint8_t(m_buzzer->currentIndex());
    b.showTime = uint8_t(m_showTime->currentIndex());
    b.notifyMode = uint8_t(m_notifyMode->currentIndex());
    b.notifyPercent = percent;
    b.notifyAbsolute = absolute;

    // Worked out once, before the thread starts. The same flag picks the request's values and goes
    // to both SendSiteSetting and CommitSiteSetting, so the three agree.
    const uint8_t netChanged = uint8_t(IsNetParamChanged());
    // Addresses typed by hand go out only as whole dotted IPv4 addresses.
    if (netChanged && m_dhcp->currentIndex() == 0) {
        for (const QLineEdit* a : m_address) {
            // The validator lets unfinished text such as "192.168." stand while typing;
            // hasAcceptableInput is true only for a full match.
            if (!a->hasAcceptableInput()) {
                m_manager.MsgBox(0, "%s", kBadAddress);
                return;
            }
        }
    }
    request.ip = netChanged ? C(m_address[0]->text()) : m_site->strIP;
    request.netMask = netChanged ? C(m_address[1]->text()) : m_site->strNetMask;
    request.gateway = netChanged ? C(m_address[2]->text()) : m_site->strGateway;
    request.dns = netChanged ? C(m_address[3]->text()) : m_site->strDNS;
    // With nothing changed, the stored value goes back untouched, even a nonzero one other than 1,
    // which the list index could not reproduce.
    request.dhcp = netChanged ? uint32_t(m_dhcp->currentIndex()) : m_site->dwDHCP;

    const std::vector<uint8_t> record = BuildSiteSettingRecord(m_site->strSN, request);
    // The record stays alive through the delivery, whatever a release does.
    const SiteRef site = m_manager.RefOf(m_site);
    if (!site) {
        m_manager.MsgBox(0, "Setting %s", "failed");
        return;
    }
    m_set->setEnabled(false);
    CDevMng* manager = &m_manager;
    try {
        // The site reference, the record and the flag are captured by copy, so edits in the
        // controls during the delivery do not affect it. The manager is a plain pointer and must
        // outlive the thread.
        m_sender = std::thread([this, manager, site, record, netChanged] {
            const int ret = manager->SendSiteSetting(site.get(), record.data(), netChanged);
            QueuedCall(this, [this, ret, record, netChanged] { SetDone(ret, record, netChanged); });
        });
    } catch (const std::system_error&) {
        // No thread exists in this case, so SetDone skips the join and is called directly to
        // enable Set again and report the failure.
        SetDone(rcode::devmng::kFailed, record, netChanged);
    }
}

void CDlgSiteSetting::SetDone(int result, const std::vector<uint8_t>& record, uint8_t netChanged)
{
    // The worker queued this call as its last step, so the join is short. It also turns IsSetting
    // false, which allows closing or another Set.
    if (m_sender.joinable()) m_sender.join();
    m_set->setEnabled(true);
    // The bytes that were sent are committed, not the present contents of the controls, which may
    // have been edited meanwhile.
    if (result == 0) CDevMng::CommitSiteSetting(m_site, record.data(), netChanged);
    m_manager.MsgBox(0, "Setting %s", result == 0 ? "successfully" : "failed");
}

QWidget* CDlgSiteSetting::Control(int controlId) const
{
    // The search includes widgets nested in the group boxes and gives null for an id that no
    // widget carries.
    return findChild<QWidget*>(QString::number(controlId));
}
