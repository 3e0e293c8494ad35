/*
 * Turns a typed index into a readable dump of one serial-number record. The button handler checks
 * the number, the query step gives the host the demo text and asks it for the record, and a static
 * routine walks the returned stream into CRLF-ended text for the read-only pane. The host is held
 * by reference, so it must outlive the dialog, and a query also writes to the host's context.
 */
#include "CDlgSNQuery.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/platform/MsgBoxHook.h"
#include "serial/CMultiChipSN.h"

#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// One line of the dump; a line beyond 2046 characters is dropped.
void Line(QString& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Line(QString& out, const char* fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the text needed, not what it stored, so this test also catches
    // a line that was cut to fit the buffer. A negative value is a formatting error.
    if (n < 0 || n > 2046) return;
    out += QString::fromLatin1(buf) + "\r\n";
}

} // namespace

CDlgSNQuery::CDlgSNQuery(CMultiChipSN& host, QWidget* parent) : CDialog(parent), m_host(host)
{
    setWindowTitle("SN Query");
    auto* list = new QTreeWidget(this);
    list->setObjectName("1152");
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels({"SN Address(h)", "SN Size(d)", "SN Value(h)", "SN ASCII"});
    m_group = new QLineEdit("0", this);
    m_group->setObjectName("1151");
    m_index = new QLineEdit("1", this);
    m_index->setObjectName("1150");
    m_output = new QPlainTextEdit(this);
    m_output->setObjectName("1124");
    m_output->setReadOnly(true);
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Courier New", 10);
    font.setStyleHint(QFont::Monospace);
    m_output->setFont(font);
    auto* query = new QPushButton("Query", this);
    query->setObjectName("1147");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("SN Index:", this), 0, 0);
    grid->addWidget(m_index, 0, 1);
    grid->addWidget(new QLabel("SN Group:", this), 0, 2);
    grid->addWidget(m_group, 0, 3);
    grid->addWidget(query, 0, 4);
    grid->addWidget(list, 1, 0, 1, 5);
    grid->addWidget(m_output, 2, 0, 1, 5);
    resize(620, 380);
    connect(query, &QPushButton::clicked, this, &CDlgSNQuery::OnQuery);
}

QString CDlgSNQuery::Output() const { return m_output->toPlainText(); }

void CDlgSNQuery::OnQuery()
{
    bool ok = false;
    const uint32_t index = m_index->text().trimmed().toUInt(&ok);
    // toUInt clears ok for empty text, letters or a minus sign, but 0 parses well and needs its
    // own test.
    if (!ok || index == 0) {
        ShowMessageBox("Sorry, SN Index must >=1", "SN Query", MB_OK | MB_ICONWARNING);
        return;
    }
    QueryAndShow(index);
}

int CDlgSNQuery::QueryAndShow(uint32_t index)
{
    if (m_host.FetchScannedSN(kDemoText, 0) != 0) {
        ShowMessageBox("Fetch SN failed", "SN Query", MB_OK | MB_ICONERROR);
        return 0;
    }
    SNPlugCtx& ctx = m_host.Context();
    std::snprintf(ctx.Text, sizeof ctx.Text, "%s", kDemoText);
    ctx.Socket = 0;
    // Cleared between the two steps that can fail: after a failed fetch the previous dump stays on
    // screen, after a failed query the pane is empty.
    m_output->clear();
    CSerial record;
    if (m_host.QuerySN(index, record) < 0) {
        ShowMessageBox("Query SN failed", "SN Query", MB_OK | MB_ICONERROR);
        return 0;
    }
    QString text;
    // When the record breaks off early, text still holds the lines read up to there, and the pane
    // shows them.
    DumpSNRecord(record, text);
    m_output->setPlainText(text);
    return 1;
}

// Reads a 32-bit group count, then for each group a 64-bit address, a 32-bit size and that many
// bytes. The closing rule is written only after the last group, so a dump without it ended early.
int CDlgSNQuery::DumpSNRecord(CSerial& record, QString& out)
{
    try {
        uint32_t groups = 0;
        record >> groups;
        Line(out, "===================SN Total Group:%d==================", int(groups));
        for (uint32_t g = 1; g <= groups; ++g) {
            uint64_t address = 0;
            uint32_t size = 0;
            record >> address >> size;
            Line(out, "<---Group%d: StartAddress=0x%llX,Size=0x%X---->", int(g), static_cast<unsigned long long>(address),
                 size);
            // The bounded read throws for a record shorter than it announces.
            if (size > record.GetLength()) return -1;
            // The size test stands before this allocation, so a damaged size field near 4 GB gives
            // -1 instead of a request for that much memory.
            std::vector<uint8_t> data(size);
            if (size) record.SerialOutBuff(size, data.data());
            const uint8_t* bytes = data.data();
            if (size <= 256) {
                // Sixteen bytes to a row: 20 bytes give a row of 16 and a row of 4. A group of
                // size 0 adds no row, just its heading.
                for (uint32_t i = 0; i < size; i += 16) {
                    QString row;
                    for (uint32_t j = i; j < size && j < i + 16; ++j) row += QString::asprintf("%02X ", bytes[j]);
                    out += row + "\r\n";
                }
            } else {
                // 32 bits hold the sum of more than 16 million bytes of 0xFF before it wraps.
                uint32_t sum = 0;
                for (uint32_t i = 0; i < size; ++i) sum += bytes[i];
                Line(out, "DataSize>256Bytes, Only Show ByteSum=0x%08X", sum);
            }
        }
        Line(out, "=====================================================");
        return 0;
    } catch (const CQJException&) {
        return -1;
    }
}
