/*
 * Runs the modal dialog around a page that comes either from a driver library's object or from an
 * XML description. The button handlers work through a short-lived CCfgPage made over the current
 * view and the record, and take a result other than 1 as failure. Show Config and Load change the
 * record first and then rebuild the view, which locks editing again. The record belongs to the
 * caller and is changed in place. There may be no view yet, so handlers that need one check for it
 * first.
 */
#include "CCfgContainer.h"

#include "CCfgView.h"
#include "DrvShared/CCfgPage.h"
#include "DrvShared/CCfgStore.h"
#include "DrvShared/CfgBlocks.h"
#include "DrvShared/DrvLog.h"
#include "common/CLogMsg.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// An identifier minus 3000 is the index in `m_buttons`: kShowConfig, 3008, takes the last of the
// nine slots. 3004 and 3005 are not assigned, so their slots stay null.
enum { kDefault = 3000, kEditEnable = 3001, kSelectAll = 3002, kShowHelp = 3003, kSave = 3006, kLoad = 3007,
       kShowConfig = 3008 };

void OpenInViewer(const CString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.str())));
}
} // namespace

// `para` may be null: the dialog then still builds, with empty chip and adapter fields, and
// BuildPage reports the missing record unless a driver page was given.
CCfgContainer::CCfgContainer(DrvPara* para, IDrvCfgDlg* page, QWidget* parent)
    : QDialog(parent), m_para(para), m_page(page)
{
    setWindowTitle("Config");
    setObjectName("Config");
    auto* top = new QVBoxLayout(this);
    auto* chipRow = new QHBoxLayout;
    chipRow->addWidget(new QLabel("ChipName:"));
    chipRow->addWidget(m_chip = new QLineEdit);
    chipRow->addWidget(new QLabel("Adapter:"));
    chipRow->addWidget(m_adapter = new QLineEdit);
    // Also names the widget after its identifier, so a button can be found by object name as well
    // as through Button().
    auto makeButton = [this](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        m_buttons[id - 3000] = b;
        return b;
    };
    chipRow->addWidget(makeButton(kShowConfig, "Show Config"));
    top->addLayout(chipRow);
    m_pageArea = new QVBoxLayout;
    top->addLayout(m_pageArea, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(makeButton(kEditEnable, "Edit Enable"));
    row->addWidget(makeButton(kSelectAll, "Select All"));
    row->addWidget(makeButton(kDefault, "Default"));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OK");
    row->addWidget(ok);
    row->addWidget(makeButton(kSave, "Save"));
    row->addWidget(makeButton(kLoad, "Load"));
    row->addWidget(makeButton(kShowHelp, "Show Help"));
    top->addLayout(row);

    connect(ok, &QPushButton::clicked, this, &CCfgContainer::OnOk);
    connect(Button(kSelectAll), &QPushButton::clicked, this, &CCfgContainer::OnSelectAll);
    connect(Button(kDefault), &QPushButton::clicked, this, &CCfgContainer::OnDefault);
    connect(Button(kEditEnable), &QPushButton::clicked, this, &CCfgContainer::OnEditEnable);
    connect(Button(kShowHelp), &QPushButton::clicked, this, &CCfgContainer::OnShowHelp);
    connect(Button(kShowConfig), &QPushButton::clicked, this, &CCfgContainer::OnShowConfig);
    connect(Button(kSave), &QPushButton::clicked, this, &CCfgContainer::OnSave);
    connect(Button(kLoad), &QPushButton::clicked, this, &CCfgContainer::OnLoad);

    const bool standAlone = m_para && m_para->standAlone != 0;
    m_chip->setEnabled(standAlone);
    m_adapter->setEnabled(standAlone);
    // Any non-zero stand-alone value unlocks the chip fields and Show Config, but the value 1
    // alone also puts off building the page, at the end of this constructor, until a chip is
    // chosen or a file loaded.
    Button(kShowConfig)->setEnabled(standAlone);
    if (m_para) {
        m_chip->setText(m_para->chipName);
        m_adapter->setText(m_para->adapterName);
    }
    // The label names what the next click will do, not the present state; `m_selectState` is the
    // value that click passes to SelectPage.
    Button(kSelectAll)->setText(m_selectState ? "Select All" : "Select None");
    Button(kSelectAll)->setEnabled(false);
    Button(kDefault)->setEnabled(false);
    if (!m_para || m_para->standAlone != 1) BuildPage();
}

CCfgContainer::~CCfgContainer() = default;

// Returns null outside 3000 to 3008, and also for the identifiers in that range that have no
// button.
QPushButton* CCfgContainer::Button(int id) const
{
    return id >= 3000 && id <= 3008 ? m_buttons[id - 3000] : nullptr;
}

// Made afresh for each action, because BuildPage deletes the view and with it the controls that a
// kept page would still point to.
CCfgPage CCfgContainer::MakePage() const
{
    return CCfgPage(m_para, m_page, m_view ? &m_view->Controls() : nullptr);
}

// Save and Load hand the same folder to the store. Loading writes the chip's XML there and looks
// there for the driver library.
QString CCfgContainer::ChipBinDir() const
{
    return QString::fromStdString(AppDir() + "/../Pylon/bin");
}

// Replaces the view with a new one for the record as it stands now. Deleting the old widget also
// takes it out of the layout, so the new one does not end up beside it.
void CCfgContainer::BuildPage()
{
    delete m_view;
    m_view = new CCfgView(this);
    m_pageArea->addWidget(m_view);
    const int rc = m_view->FillView(m_para, m_page);
    // The 4 pixels leave room for the frame. A page over 500 high gets a vertical scroll bar,
    // which takes width, so 18 is added to the width, and likewise the other way round. A driver
    // page of 600 x 700 shows 600 x 500 and gets a minimum of 622 x 504.
    QSize size = m_view->VisibleSize() + QSize(4, 4);
    if (rc == 0) {
        if (m_view->Page()->height() > 500) size.rwidth() += 18;
        if (m_view->Page()->width() > 800) size.rheight() += 18;
    }
    m_view->setMinimumSize(size);
    m_view->show();
    // A newly filled view has editing off, so both states and the buttons return to their starting
    // values to match it.
    m_selectState = 1;
    m_editState = 1;
    Button(kEditEnable)->setText("Edit Enable");
    Button(kSelectAll)->setText("Select All");
    Button(kSelectAll)->setEnabled(false);
    Button(kDefault)->setEnabled(false);
}

// The dialog stays open when the values cannot be applied. The dump follows ApplyPage, so it shows
// the page after its values were accepted.
void CCfgContainer::OnOk()
{
    if (!m_view) return;
    CCfgPage page = MakePage();
    if (page.ApplyPage() != 1) return;
    page.DumpPage();
    accept();
}

void CCfgContainer::OnSelectAll()
{
    if (!m_view) return;
    CCfgPage page = MakePage();
    if (page.SelectPage(m_selectState) != 1) {
        DrvLog(m_para, LOG_ERROR, "Config Do Select ALL Failed");
        return;
    }
    // Flipped after success alone, so that a failed click leaves state and label in step and can
    // be repeated.
    m_selectState = !m_selectState;
    Button(kSelectAll)->setText(m_selectState ? "Select All" : "Select None");
}

void CCfgContainer::OnDefault()
{
    if (!m_view) return;
    CCfgPage page = MakePage();
    if (page.ResetPage() != 1) DrvLog(m_para, LOG_ERROR, "Config Do Reset Failed");
}

// `m_editState` is what the next click asks for. At 1 the click calls EnablePage(1), the state
// becomes 0, the label turns to "Edit Disable", and Select All and Default become usable.
void CCfgContainer::OnEditEnable()
{
    if (!m_view) return;
    CCfgPage page = MakePage();
    if (page.EnablePage(m_editState) != 1) {
        DrvLog(m_para, LOG_ERROR, m_editState ? "Config Do Edit Enable Failed" : "Config Do Edit Disable Failed");
        return;
    }
    m_editState = !m_editState;
    const bool unlocked = m_editState == 0;
    Button(kEditEnable)->setText(unlocked ? "Edit Disable" : "Edit Enable");
    Button(kSelectAll)->setEnabled(unlocked);
    Button(kDefault)->setEnabled(unlocked);
}

// "doc/chip.HLP" is cut to "doc/chip" and then tried with each spelling of the extension; the
// first existing file wins. A path ending in ".chm" goes the same way, so a difference in case
// does not hide the file. Any other path is returned as it is, provided the file exists.
QString CCfgContainer::HelpFileOf(const QString& helpPath)
{
    if (helpPath.isEmpty()) return QString();
    QString base = helpPath;
    if (base.endsWith(".hlp", Qt::CaseInsensitive)) base.chop(4);
    else if (base.endsWith(".chm", Qt::CaseInsensitive)) base.chop(4);
    else return QFileInfo(helpPath).isFile() ? helpPath : QString();
    // A help file shipped with an upper-case extension is found as well.
    for (const char* ext : {".chm", ".CHM", ".Chm"})
        if (QFileInfo(base + ext).isFile()) return base + ext;
    return QString();
}

void CCfgContainer::OnShowHelp()
{
    // A record without a topic has no help, and the click is ignored without a message.
    if (!m_para || !m_para->helpTopic[0]) return;
    const QString file = HelpFileOf(QString::fromUtf8(m_para->helpFile));
    if (file.isEmpty()) {
        ShowMessageBox("Help file not available", "Config", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const QString page = "/html/" + QString::fromUtf8(m_para->helpTopic);
    if (m_openHelp) {
        m_openHelp(file, page);
        return;
    }
    // xchm opens a page of the file from its URL; any other viewer gets the file.
    const QString xchm = QStandardPaths::findExecutable("xchm");
    // If the viewer is found but cannot be started, control falls through to the desktop's default
    // program, which gets the file without the page.
    if (!xchm.isEmpty() && QProcess::startDetached(xchm, {"file:" + file + "#xchm:" + page})) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void CCfgContainer::OnShowConfig()
{
    if (!m_para || !m_para->chipInfo) {
        ShowMessageBox("Error: DrvPara is NULL, Please check first", "Config", MB_OK | MB_ICONERROR);
        return;
    }
    // The typed names must be in the record before the callback runs, because the record is how it
    // learns which chip to look up.
    SetField(m_para->chipName, CString(m_chip->text().toStdString()));
    SetField(m_para->adapterName, CString(m_adapter->text().toStdString()));
    ChipInfoRecord info{};
    if (m_para->chipInfo(m_para, &info) != 0) {
        ShowMessageBox("Error: Get Chip Information From Database Failed", "Config", MB_OK | MB_ICONERROR);
        return;
    }
    BuildPage();
    // Called directly, so it works although BuildPage has just disabled the Default button. The
    // new page thus starts from its defaults.
    OnDefault();
}

bool CCfgContainer::SaveTo(const QString& chosen)
{
    if (!m_view || chosen.isEmpty()) return false;
    QString path = chosen;
    // "chip" becomes "chip.cfg", while "chip.bak" keeps its own suffix.
    if (QFileInfo(path).suffix().isEmpty()) path += ".cfg";
    CCfgPage page = MakePage();
    CCfgStore store(m_para, ChipBinDir().toStdString());
    store.SetLogViewer(&OpenInViewer);
    return store.Save(page, path.toStdString());
}

bool CCfgContainer::LoadFrom(const QString& path)
{
    if (path.isEmpty()) return false;
    CCfgStore store(m_para, ChipBinDir().toStdString());
    if (!store.Load(path.toStdString())) return false;
    // The loaded record may name another description or driver library, so the old view no longer
    // fits it. When the load fails, the function has already returned and the view stays.
    BuildPage();
    m_chip->setText(m_para->chipName);
    m_adapter->setText(m_para->adapterName);
    return true;
}

void CCfgContainer::OnSave()
{
    // A cancelled file dialog saves nothing and reports nothing.
    QString path = QFileDialog::getSaveFileName(this, "Save", QString(), "Chip Config File(*.cfg)");
    if (!path.isEmpty()) SaveTo(path);
}

void CCfgContainer::OnLoad()
{
    QString path = QFileDialog::getOpenFileName(this, "Load", QString(), "Chip Config File(*.cfg)");
    if (!path.isEmpty()) LoadFrom(path);
}
