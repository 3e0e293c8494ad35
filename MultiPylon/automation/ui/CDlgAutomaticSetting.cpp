/*
 * Builds the page's widgets and carries the automation settings from a CMultiCfg record into them
 * and back. LoadSetting fills the widgets, the site rows and one set of values per protocol;
 * OnSetting lets a small dialog change the values of the chosen protocol, and SaveSetting checks
 * the input and then writes everything in one go. The site rows exist twice, in the list widget
 * and in m_rows, under the same row numbers, so adding, deleting and editing must change both.
 * Load before saving, because SaveSetting writes the values of every protocol, not just the chosen
 * one.
 */
#include "CDlgAutomaticSetting.h"

#include "CDlgEProtocalSetting.h"
#include "CDlgSProtocalSetting.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/CListCtrlST.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

const char* const CDlgAutomaticSetting::kNoSetting = "There is no setting to do";
const char* const CDlgAutomaticSetting::kNotANumber = "Please enter an integer.";
const char* const CDlgAutomaticSetting::kNoProtocol = "Please choose the automatic protocol, it cannot be empty";

CDlgAutomaticSetting::CDlgAutomaticSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName("184");
    auto* basic = new QGroupBox("Basic Setting", this);
    m_enable = new QCheckBox("Automatic Device Enable", basic);
    m_enable->setObjectName("1157");
    m_protocol = new QComboBox(basic);
    m_protocol->setObjectName("1158");
    // The order counts, as LoadSetting takes the first entry that fits. OnSetting compares these
    // exact texts to choose a dialog, so a renamed entry must be changed there too.
    for (const char* name : {"KProtocal", "HandlerLink", "SProtocal", "EProtocal"}) m_protocol->addItem(name);
    m_setting = new QPushButton("Setting", basic);
    m_setting->setObjectName("1159");
    m_scanConnect = new QCheckBox("Scan and connect the sites automatically ", basic);
    m_scanConnect->setObjectName("1165");
    m_stopCount = new QLineEdit(basic);
    m_stopCount->setObjectName("1124");
    m_overlap = new QCheckBox("ChipOverLap", basic);
    m_overlap->setObjectName("1348");
    auto* grid = new QGridLayout(basic);
    grid->addWidget(m_enable, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Automatic Protocal:", basic), 1, 0);
    grid->addWidget(m_protocol, 1, 1);
    grid->addWidget(m_setting, 1, 2);
    grid->addWidget(m_scanConnect, 2, 0, 1, 3);
    grid->addWidget(new QLabel("Stop the site when failure occurs continuously", basic), 3, 0);
    grid->addWidget(m_stopCount, 3, 1);
    grid->addWidget(new QLabel("(0 means no stop)", basic), 3, 2);
    grid->addWidget(m_overlap, 4, 0, 1, 3);

    auto* map = new QGroupBox("Site Map", this);
    m_list = new CListCtrlST(map);
    m_list->setObjectName("1163");
    m_list->setShowGrid(true);
    m_list->SetColumns({"Site Alias", "Automatic Site Name"});
    m_list->SetRowHeight();
    m_list->SetColumnEdit(0);
    m_list->SetColumnEdit(1);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // The list calls back through a plain function pointer, so the handler is static and gets the
    // page as its user pointer. Without it, edits would show in the list but never reach m_rows
    // and the saved record.
    m_list->m_cellChanged = &CDlgAutomaticSetting::OnCellEdited;
    m_list->m_cellChangedUser = this;
    m_add = new QPushButton("Add", map);
    m_add->setObjectName("1164");
    m_delete = new QPushButton("Delete", map);
    m_delete->setObjectName("1161");
    auto* mapLayout = new QVBoxLayout(map);
    mapLayout->addWidget(m_list);
    auto* mapButtons = new QHBoxLayout;
    mapButtons->addStretch();
    mapButtons->addWidget(m_add);
    mapButtons->addWidget(m_delete);
    mapLayout->addLayout(mapButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(map, 1);

    // The clicked signal comes from the operator only, not from setChecked, so code that sets the
    // box must call EnableControls itself.
    connect(m_enable, &QCheckBox::clicked, this, &CDlgAutomaticSetting::EnableControls);
    connect(m_setting, &QPushButton::clicked, this, &CDlgAutomaticSetting::OnSetting);
    connect(m_add, &QPushButton::clicked, this, &CDlgAutomaticSetting::OnAddSite);
    connect(m_delete, &QPushButton::clicked, this, &CDlgAutomaticSetting::OnDeleteSite);
}

int CDlgAutomaticSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_enable->setChecked(cfg.AutoEn != 0);
    m_scanConnect->setChecked(cfg.AutoScanAndConnect != 0);
    m_overlap->setChecked(cfg.OverlapCheckEn != 0);
    m_stopCount->setText(QString::number(cfg.StopWhenErrorSequence));
    // The first entry that begins with the configured text, else the text
    // itself as a new entry (saved back unchanged).
    const QString protocol = QString::fromUtf8(cfg.AutoProtocal.GetString());
    // A shortened or differently cased text is enough: "hand" selects HandlerLink, and saving then
    // stores the full name. Every text starts with an empty one, so without the isEmpty test an
    // empty setting would silently become KProtocal. Instead it is added as an empty entry, which
    // SaveSetting refuses until the operator chooses another.
    int found = -1;
    for (int i = 0; i < m_protocol->count() && found < 0; ++i)
        if (!protocol.isEmpty() && m_protocol->itemText(i).startsWith(protocol, Qt::CaseInsensitive)) found = i;
    if (found < 0) {
        m_protocol->addItem(protocol);
        found = m_protocol->count() - 1;
    }
    m_protocol->setCurrentIndex(found);
    // List and m_rows are emptied together, so a second load does not append to the rows of the
    // first.
    m_list->setRowCount(0);
    m_rows.clear();
    for (const auto& [alias, name] : cfg.SiteMap) {
        m_list->AddRow({alias, name});
        m_rows.emplace_back(alias, name);
    }
    m_handler.port = cfg.HandlerLink.CommUartPort;
    m_handler.timeout = cfg.HandlerLink.CommTimeout;
    m_handler.retries = cfg.HandlerLink.CommRetryCnt;
    m_handler.retryWait = cfg.HandlerLink.CommRetryTimeWait;
    m_handler.negotiate = cfg.HandlerLink.ProtocalNegotiationEn;
    m_kPort = cfg.KProtocal.CommUartPort;
    m_ePort = cfg.EProtocal.ComPort;
    m_sproto = cfg.SProtocal;
    // setChecked above did not emit clicked, so the controls are brought in line with the box
    // here.
    EnableControls();
    return 1;
}

// Both checks come before the first write to cfg, so a refusal leaves the record as it was. The
// cursor goes to the field to correct.
int CDlgAutomaticSetting::SaveSetting(CMultiCfg& cfg)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 3 " gives 3. An empty field, "3x" or a number
    // too large for an int clears ok.
    const int stop = m_stopCount->text().trimmed().toInt(&ok);
    if (!ok) {
        m_refusal = kNotANumber;
        ShowMessageBox(kNotANumber, "MultiPylon", MB_OK | MB_ICONWARNING);
        m_stopCount->setFocus();
        return 0;
    }
    // A protocol stored empty stops the settings at the next start.
    if (m_protocol->currentText().trimmed().isEmpty()) {
        m_refusal = kNoProtocol;
        ShowMessageBox(kNoProtocol, "MultiPylon", MB_OK | MB_ICONWARNING);
        m_protocol->setFocus();
        return 0;
    }
    cfg.AutoEn = m_enable->isChecked() ? 1 : 0;
    cfg.AutoScanAndConnect = m_scanConnect->isChecked() ? 1 : 0;
    cfg.OverlapCheckEn = m_overlap->isChecked() ? 1 : 0;
    cfg.StopWhenErrorSequence = stop;
    cfg.AutoProtocal = CString(m_protocol->currentText().toUtf8().toStdString());
    // Emptied first, so that deleted sites and old aliases of renamed ones do not survive in the
    // record.
    cfg.SiteMap.clear();
    for (const auto& [alias, name] : m_rows) cfg.SiteMap[alias] = name;   // a later alias wins
    cfg.HandlerLink.CommUartPort = m_handler.port;
    cfg.HandlerLink.CommTimeout = m_handler.timeout;
    cfg.HandlerLink.CommRetryCnt = m_handler.retries;
    cfg.HandlerLink.CommRetryTimeWait = m_handler.retryWait;
    cfg.HandlerLink.ProtocalNegotiationEn = m_handler.negotiate;
    cfg.KProtocal.CommUartPort = m_kPort;
    cfg.EProtocal.ComPort = m_ePort;
    // Only these three fields are written back; anything else in cfg.SProtocal keeps the value it
    // has at the time of saving.
    cfg.SProtocal.IPAddr = m_sproto.IPAddr;
    cfg.SProtocal.Port = m_sproto.Port;
    cfg.SProtocal.MachType = m_sproto.MachType;
    return 1;
}

// The site list with its Add and Delete buttons is left out and stays usable while automatic mode
// is off.
void CDlgAutomaticSetting::EnableControls()
{
    const bool on = m_enable->isChecked();
    // The list type is spelled out because the widgets have different classes, from which a plain
    // braced list could not deduce a common pointer type.
    for (QWidget* w : std::initializer_list<QWidget*>{m_protocol, m_setting, m_scanConnect, m_stopCount, m_overlap})
        w->setEnabled(on);
}

// Suggests names from the number of rows before adding: with two rows present the new one is
// Site03 with the name C. Both can be edited in the list afterwards.
void CDlgAutomaticSetting::OnAddSite()
{
    const int n = m_list->rowCount();
    CString alias, name;
    alias.Format("Site%02d", n + 1);
    name.Format("%c", char('A' + n));
    m_list->AddRow({alias, name});
    m_rows.emplace_back(alias, name);
}

void CDlgAutomaticSetting::OnDeleteSite()
{
    // The first row stays.
    const int r = m_list->m_curRow;
    // This also catches a negative row. The index is checked against both containers because it is
    // used to erase from each.
    if (r <= 0 || r >= int(m_rows.size()) || r >= m_list->rowCount()) return;
    m_rows.erase(m_rows.begin() + r);
    m_list->DeleteRow(r);
}

// The list reports an edited cell here, and column 0 is the alias, column 1 the automatic name.
// AddRow runs before the row enters m_rows, so a call during it finds the row out of range and is
// ignored: with two rows stored, row 2 is skipped.
int CDlgAutomaticSetting::OnCellEdited(void* page, int row, int column, const CString* text)
{
    auto* self = static_cast<CDlgAutomaticSetting*>(page);
    if (!self || !text || row < 0 || row >= int(self->m_rows.size())) return 0;
    if (column == 0) self->m_rows[size_t(row)].first = *text;
    if (column == 1) self->m_rows[size_t(row)].second = *text;
    return 0;
}

// Each dialog starts from the page's values, and they change only when it is accepted. The
// comparison is exact, so a protocol text that LoadSetting added as its own entry ends in the
// message that there is nothing to set.
void CDlgAutomaticSetting::OnSetting()
{
    const QString protocol = m_protocol->currentText();
    if (protocol == "HandlerLink") {
        CDlgHandlerLinkAutoSetting dialog(m_handler, this);
        if (dialog.exec() == QDialog::Accepted) m_handler = dialog.Values();
    } else if (protocol == "KProtocal" || protocol == "EProtocal") {
        const bool k = protocol == "KProtocal";
        // A reference, so that the accepted port lands in the member of the chosen protocol, as
        // both share one dialog class.
        int& port = k ? m_kPort : m_ePort;
        CDlgEProtocalSetting dialog(k ? "KProtocal Setting" : "EProtocal Setting", port, this);
        if (dialog.exec() == QDialog::Accepted) port = dialog.Port();
    } else if (protocol == "SProtocal") {
        CDlgSProtocalSetting dialog(this);
        dialog.LoadSetting(&m_sproto);
        if (dialog.exec() == QDialog::Accepted) dialog.SaveSetting(&m_sproto);
    } else {
        ShowMessageBox(kNoSetting, "MultiPylon", MB_OK | MB_ICONINFORMATION);
    }
}
