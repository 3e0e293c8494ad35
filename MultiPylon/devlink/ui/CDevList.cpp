/*
 * Shows the device manager's site records of one kind as table rows and turns row actions back
 * into calls on the manager. A row holds only copied texts and a tick; its link to the record is
 * the serial number in its cell, which is looked up again whenever the record is needed. Init has
 * to run before the first row is added, because it sets the columns and the kind used in those
 * lookups. Emptying or removing through this class also releases records in the manager, while the
 * plain table calls touch only the rows.
 */
#include "CDevList.h"
#include "CDlgSiteInfo.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "devlink/SiteInfoReader.h"
#include "ui/UiText.h"

#include <QHeaderView>

namespace {

QString Q(const CString& text)
{
    return QString::fromUtf8(text.GetString());
}

// The card states the program knows, which it shows in its language (as a
// card's state, with a note of their own: "OK" is not the button's word
// here); any other state as the programmer reports it.
struct CardState {
    const char* source;
    const char* note;
};
// The macro expands to a braced pair of text and note, which fills one CardState, and marks the
// pair for Qt's translation tools.
const CardState kCardStates[] = {QT_TRANSLATE_NOOP3("MultiPylon", "OK", "SD card status")};

QString CardStateText(const CString& state)
{
    for (const CardState& known : kCardStates)
        if (state == known.source) return QCoreApplication::translate(kUiTextContext, known.source, known.note);
    return Q(state);
}

} // namespace

CDevList::CDevList(CDevMng& manager, QWidget* parent) : QTableWidget(parent), m_manager(manager) {}

void CDevList::Init(int listKind)
{
    m_kind = listKind;
    setColumnCount(ColCount);
    setHorizontalHeaderLabels({"IsSelect", "SiteSN", "SiteAlias", "SiteType", "SiteStatus", "SDStatus", "SDSize(MB)"});
    const int widths[ColCount] = {60, 120, 120, 100, 100, 100, 100};
    for (int c = 0; c < ColCount; ++c) {
        setColumnWidth(c, widths[c]);
        horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    verticalHeader()->hide();
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The clicked column is ignored: a double click anywhere in the row opens its site
    // information.
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowSiteInfo(row); });
}

int CDevList::AddSite(SITEINFO* site)
{
    const int row = rowCount();
    insertRow(row);
    auto* tick = new QTableWidgetItem;
    // Only this cell is checkable. The edit triggers switched off in Init stop typing into cells,
    // not ticking.
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    tick->setCheckState(Qt::Unchecked);
    setItem(row, ColSelect, tick);
    // Every text cell must exist before UpdateRow runs, as it writes into the cells without
    // testing for null.
    for (int c = ColSN; c < ColCount; ++c) {
        auto* cell = new QTableWidgetItem;
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, c, cell);
    }
    return UpdateRow(row, site);
}

int CDevList::UpdateRow(int row, const SITEINFO* site)
{
    // A null record or a row out of range is no error: nothing is written and the old texts stay.
    if (!site || row < 0 || row >= rowCount()) return rcode::kOk;
    CString size;
    size.Format("%d", int(site->dwSDSize));
    item(row, ColSN)->setText(Q(site->strSN));
    item(row, ColAlias)->setText(Q(site->strAlias));
    item(row, ColType)->setText(Q(site->strType));
    // The state is the program's word, shown in its language, and so is a
    // card state the program knows.
    item(row, ColStatus)->setText(UiText(Q(GetSiteStateText(site))));
    item(row, ColSDStatus)->setText(CardStateText(site->strSDStatus));
    item(row, ColSDSize)->setText(Q(size));
    return rcode::kOk;
}

void CDevList::UpdateRows()
{
    // The reference returned by FindSite lives until the end of this statement, so the record
    // stays alive while its row is rewritten. A row whose record is no longer found keeps its last
    // texts.
    for (int r = 0; r < rowCount(); ++r) UpdateRow(r, m_manager.FindSite(m_kind, RowSN(r)).get());
}

int CDevList::RemoveSite(int row, const CString& sn)
{
    // A row out of range skips only the deletion; the release still happens and alone decides the
    // result.
    if (row >= 0 && row < rowCount()) removeRow(row);
    return m_manager.ReleaseDev(m_kind, sn) ? rcode::kOk : rcode::devmng::kFailed;
}

int CDevList::Clear()
{
    setRowCount(0);
    m_manager.ReleaseAllDev(m_kind);
    return rcode::kOk;
}

int CDevList::CheckAll(bool tick)
{
    for (int r = 0; r < rowCount(); ++r) SetChecked(r, tick);
    return rcode::kOk;
}

bool CDevList::IsChecked(int row) const
{
    const QTableWidgetItem* cell = item(row, ColSelect);
    return cell && cell->checkState() == Qt::Checked;
}

void CDevList::SetChecked(int row, bool tick)
{
    if (QTableWidgetItem* cell = item(row, ColSelect)) cell->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
}

CString CDevList::RowSN(int row) const
{
    // A row without a serial-number cell gives an empty string.
    const QTableWidgetItem* cell = item(row, ColSN);
    return cell ? CString(cell->text().toStdString()) : CString();
}

void CDevList::ShowSiteInfo(int row)
{
    if (row < 0 || row >= rowCount()) return;
    // Holding the reference keeps the record alive while the dialog is open, even if the manager
    // lets go of it meanwhile.
    const SiteRef site = m_manager.FindSite(m_kind, RowSN(row));
    if (!site) {
        m_manager.MsgBox(0, "Get Site Information Error");
        return;
    }
    CDlgSiteInfo dialog(m_manager, site.get(), this);
    dialog.exec();
    UpdateRow(row, site.get());
}
