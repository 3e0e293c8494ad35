/*
 * Builds the About dialog and fills it from the brand object. The constructor first creates every
 * label with a built-in text, then OnInitDialog overwrites what the brand supplies. SetLink keeps
 * a link's readable text and its target beside the markup the label shows, and Text and Target
 * answer from those copies.
 */
#include "CDlgAbout.h"

#include "CMainFrame.h"
#include "COEMBase.h"
#include "ui/UiText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The dialog's own texts: the first brand's contact data.
const char* const kResVersion = "MultiPylon-Belmoric";
const char* const kResWeb = "Web Site: www.belmoric.example";
const char* const kResAddress = "Belmoric Programming Systems, Industrial Park 7";
const char* const kResMail = "Support: support@belmoric.example";
const char* const kFixedLine = "Production-line device programmer control";

QString FromCString(const CString& s) { return QString::fromUtf8(s.GetString()); }
} // namespace

CDlgAbout::CDlgAbout(COEMBase* oem, QWidget* parent) : CDialog(parent)
{
    setObjectName("100");
    setWindowTitle("About PylonGang");
    auto* box = new QVBoxLayout(this);
    // The control id becomes the object name, so a label can be found by its number; the fixed
    // line gets "-1".
    auto label = [this, box](int id, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::number(id));
        box->addWidget(l);
        return l;
    };
    // All five labels have to exist before OnInitDialog runs, since it writes to them without a
    // null check.
    m_version = label(ID_VERSION, kResVersion);
    m_fixed = label(-1, kFixedLine);
    m_web = label(ID_WEBSITE, kResWeb);
    m_address = label(ID_ADDRESS, kResAddress);
    m_mail = label(ID_MAIL, kResMail);
    for (QLabel* l : {m_web, m_mail}) {
        l->setTextFormat(Qt::RichText);
        // Qt opens a clicked link itself, so no slot handles it here.
        l->setOpenExternalLinks(true);
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    box->addWidget(buttons);
    OnInitDialog(oem);
}

// A link is rich text, which the translation of shown windows passes by:
// its text comes in the program's language.
void CDlgAbout::SetLink(QLabel* label, const QString& text, const QString& target)
{
    (label == m_web ? m_webTarget : m_mailTarget) = target;
    // Both parts are escaped so that a character such as & or < in the brand's data stays text and
    // cannot break the anchor.
    label->setText(QString("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
    // From here on text() returns the markup, so the readable text is kept as a property for Text.
    label->setProperty("plainText", text);
}

void CDlgAbout::OnInitDialog(COEMBase* oem)
{
    const QString revision = QString("  SVN:%1").arg(kRevision);
    AboutInfo info;
    // Without a brand object info stays as constructed, and the general path below fills the
    // labels from it.
    if (oem) oem->GetAboutInfo(&info);
    // The name must match exactly. This branch returns early and leaves the address label with its
    // built-in text.
    if (oem && oem->GetBrandName() == "Belmoric") {
        // The dialog's own texts are this brand's: only the targets are set.
        m_version->setText(FromCString(CMainFrame::GetAppTitle()) + revision);
        SetLink(m_web, UiText(kResWeb), "http://" + FromCString(info.webSite));
        SetLink(m_mail, UiText(kResMail), "mailto:" + FromCString(info.supportMail));
        return;
    }
    m_version->setText(FromCString(info.versionTitle) + revision);
    m_address->setText(FromCString(info.address));
    // The sentence is handed to UiText with its %1 still in place and the site is filled in
    // afterwards, so the text to translate is the same whatever the brand.
    SetLink(m_web, UiText("Web Site: %1").arg(FromCString(info.webSite)), FromCString(info.webSite));
    SetLink(m_mail, UiText("Support: %1").arg(FromCString(info.supportMail)),
            "mailto:" + FromCString(info.supportMail));
}

QString CDlgAbout::Text(int id) const
{
    switch (id) {
    case ID_VERSION: return m_version->text();
    case ID_ADDRESS: return m_address->text();
    // The two links answer from the property; the other labels hold plain text and are read
    // directly.
    case ID_WEBSITE: return m_web->property("plainText").toString();
    case ID_MAIL: return m_mail->property("plainText").toString();
    case -1: return m_fixed->text();
    default: return QString();
    }
}

QString CDlgAbout::Target(int id) const
{
    if (id == ID_WEBSITE) return m_webTarget;
    if (id == ID_MAIL) return m_mailTarget;
    return QString();
}
