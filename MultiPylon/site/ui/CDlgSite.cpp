#include "CDlgSite.h"

#include "common/platform/AppDir.h"
#include "common/CBaseView.h"
#include "common/CLogMsg.h"
#include "ui/CLogText.h"
#include "ui/CStatusText.h"
#include "ui/CTextProgress.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

CDlgSite::CDlgSite(QWidget* parent) : QGroupBox(parent)
{
    setObjectName("CDlgSite");
    resize(kWidth, kHeight);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(3);
    auto caption = [this](const char* text) {
        auto* l = new QLabel(text, this);
        l->setStyleSheet("color: #555;");
        return l;
    };
    m_snLabel = new QLabel(this);
    m_modelLabel = new QLabel(this);
    m_addressLabel = new QLabel(this);
    m_counterLabel = new QLabel(this);
    m_statusLabel = new QLabel("Ready", this);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setStyleSheet("font-weight: bold; color: #1060a0;");
    grid->addWidget(caption("SN:"), 0, 0);
    grid->addWidget(m_snLabel, 0, 1);
    grid->addWidget(caption("Type:"), 1, 0);
    grid->addWidget(m_modelLabel, 1, 1);
    grid->addWidget(caption("Address:"), 2, 0);
    grid->addWidget(m_addressLabel, 2, 1);
    grid->addWidget(caption("Pass/Fail:"), 3, 0);
    grid->addWidget(m_counterLabel, 3, 1);
    m_progress = new CTextProgress(this);
    m_progress->setFixedHeight(18);
    m_progress->SetBarColor(QColor(60, 170, 60));
    grid->addWidget(m_progress, 4, 0, 1, 2);
    m_start = new QPushButton("Start", this);
    m_start->setObjectName("Start");
    grid->addWidget(m_statusLabel, 5, 0);
    grid->addWidget(m_start, 5, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    ResetCounter();
    m_mailbox = std::make_shared<CPostTarget>(this);
}

namespace {
constexpr UINT WM_SITE_PROGRESS = 0x540;
constexpr UINT WM_SITE_ENABLE = 0x541;
} // namespace

CDlgSite::~CDlgSite() { m_mailbox->Clear(); }

void CDlgSite::Print(int level, const char* fmt, ...)
{
    std::string text;
    va_list ap;
    va_start(ap, fmt);
    bool ok = CLogText::FormatText(text, fmt, ap);
    va_end(ap);
    if (!ok) return;
    // The site's lines go to the run log like every other line.
    CLogMsg log;
    log.PrintLog(level, "%s", text.c_str());
}

void CDlgSite::SetProgress(uint32_t current, uint32_t total)
{
    if (total == 0) return;
    m_progressValue.store((uint64_t(current) << 32) | total);
    if (!m_progressPosted.exchange(true) && !m_mailbox->Post(WM_SITE_PROGRESS)) m_progressPosted = false;
}

int32_t CDlgSite::SetSktResult(const uint32_t*, uint32_t) { return 0; }

void CDlgSite::EnableOperation(int enable) { m_mailbox->Post(WM_SITE_ENABLE, WPARAM(enable != 0)); }

void CDlgSite::PostAdpEnable(uint32_t) {}

void CDlgSite::UpdateAdapter(uint32_t*, SITEINFO*) {}

bool CDlgSite::event(QEvent* e)
{
    if (e->type() == CWinMsgEvent::EventType()) {
        auto* m = static_cast<CWinMsgEvent*>(e);
        if (m->Message() == WM_SITE_PROGRESS) {
            m_progressPosted = false;
            uint64_t v = m_progressValue.load();
            int percent = 0;
            if (CStatusText::ProgressPercent(uint32_t(v >> 32), uint32_t(v), &percent))
                m_progress->setValue(percent > 100 ? 100 : percent);
        } else if (m->Message() == WM_SITE_ENABLE) {
            m_start->setEnabled(m->WParam() != 0);
        }
        return true;
    }
    return QGroupBox::event(e);
}

void CDlgSite::RefreshSiteInfo()
{
    QString alias = QString::fromUtf8(m_site.alias.GetString());
    setTitle(alias.isEmpty() ? QString("Site %1").arg(m_index + 1) : alias);
    m_snLabel->setText(QString::fromUtf8(m_site.sn.GetString()));
    m_modelLabel->setText(QString::fromUtf8(m_site.model.GetString()));
    m_addressLabel->setText(QString::fromUtf8(m_site.address.GetString()));
}

void CDlgSite::ResetCounter()
{
    m_pass = m_fail = 0;
    m_counterLabel->setText(QString("%1 / %2").arg(m_pass).arg(m_fail));
    m_progress->setValue(0);
}

bool CDlgSite::IsStartEnabled() const { return m_start->isEnabled(); }

CDlgEmptySite::CDlgEmptySite(const QString& brandName, QWidget* parent) : QFrame(parent)
{
    setObjectName("CDlgEmptySite");
    setFrameShape(QFrame::StyledPanel);
    resize(CDlgSite::kWidth, CDlgSite::kHeight);
    auto* box = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    QPixmap logo(QString::fromStdString(AppDir() + "/data/logo.png"));
    if (brandName == "Belmoric" && !logo.isNull())
        picture->setPixmap(logo.scaled(CDlgSite::kWidth - 40, CDlgSite::kHeight - 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        picture->setText(brandName);
    picture->setStyleSheet("color: #999;");
    box->addWidget(picture);
}
