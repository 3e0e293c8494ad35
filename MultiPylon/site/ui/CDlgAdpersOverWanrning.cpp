/*
 * Turns a notification JSON into a plain text report and shows it in a read-only window. BuildText
 * is static and needs no window: it walks sites and their adapters and formats each line through
 * AddLine. The constructor splits that report into lines again, translates them one by one and
 * joins them for the edit. Values of the wrong type become empty texts or zeros, so one odd entry
 * does not stop the report.
 */
#include "CDlgAdpersOverWanrning.h"

#include "common/JsonText.h"
#include "ui/UiText.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
// One line of at most 1023 characters; a longer one is dropped.
void AddLine(std::string& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AddLine(std::string& text, const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the complete line would need, which reveals a line that did not
    // fit. A result of 1022 is still kept; from 1023 on nothing is added, not even the line end.
    if (n < 0 || n >= 1023) return;
    text.append(line, size_t(n));
    text += "\r\n";
}
} // namespace

std::string CDlgAdpersOverWanrning::BuildText(const std::string& json)
{
    std::string text;
    const std::string stars(73, '*');
    AddLine(text, "%s", stars.c_str());
    AddLine(text, "%s", "********************  Adapter Counter Notification   ********************");
    AddLine(text, "%s", stars.c_str());
    Json::Value root;
    // The object test comes before the lookup because indexing a JSON array or number by name is
    // an error in JsonCpp. The header lines are already in the text at this point, so an early
    // return still delivers them.
    if (!ParseJsonText(json.data(), json.size(), root) || !root.isObject()) return text;
    const Json::Value& sites = root["AdapterInfo"];
    if (!sites.isArray()) return text;
    for (const Json::Value& site : sites) {
        // An entry that is not an object is skipped without a line, and the remaining sites are
        // still reported.
        if (!site.isObject()) continue;
        AddLine(text, "SiteSN:%-16s , Alias:%s", site["SiteSN"].isString() ? site["SiteSN"].asCString() : "",
                site["SiteAlias"].isString() ? site["SiteAlias"].asCString() : "");
        const Json::Value& adapters = site["Adapters"];
        if (adapters.isArray()) {
            for (const Json::Value& a : adapters) {
                if (!a.isObject()) continue;
                // A missing key reads as a null value, which is not integral, so the column shows
                // 0 and the line keeps its layout.
                auto number = [&a](const char* key) -> long long {
                    const Json::Value& v = a[key];
                    return v.isIntegral() ? v.asInt64() : 0;
                };
                // The serial number arrives as hexadecimal text and is printed as a number, so its
                // form is normalised: "0x001a2b" comes out as 1A2B. Text that does not start with
                // a hexadecimal number gives 0.
                const unsigned long long serial =
                    a["ADPSN"].isString() ? std::strtoull(a["ADPSN"].asCString(), nullptr, 16) : 0;
                AddLine(text, "    SKT%lld [ %llX ] Current:%-8lld, Limited:%-8lld, FailCount:%-8lld, Warning:%-6lld",
                        number("SKT"), serial, number("CurrentCnt"), number("LimitCnt"), number("FailCnt"),
                        number("MaxNotify"));
            }
        }
        AddLine(text, "%s", "");
    }
    return text;
}

CDlgAdpersOverWanrning::CDlgAdpersOverWanrning(const std::string& json, QWidget* parent) : CDialog(parent)
{
    setObjectName("223");
    setWindowTitle("Adapters over warning");
    auto* box = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName("1344");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Courier New", 10);
    font.setStyleHint(QFont::Monospace);
    m_edit->setFont(font);
    // The lines in the program's language, each translated as its format is.
    QStringList lines = QString::fromUtf8(BuildText(json).c_str()).split("\r\n");
    for (QString& line : lines) line = UiText(line);
    // The report ends in a line end, so the split yields a last empty piece and the joined text
    // keeps its final line break.
    m_edit->setPlainText(lines.join("\n"));
    box->addWidget(m_edit);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1307");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    box->addWidget(ok, 0, Qt::AlignRight);
    resize(720, 360);
}

QString CDlgAdpersOverWanrning::Text() const { return m_edit->toPlainText(); }
