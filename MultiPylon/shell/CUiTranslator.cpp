/*
 * Puts the user interface into another language while it runs, by rewriting the texts of live
 * widgets and actions instead of relying on each window to do so. LoadForLanguage finds the
 * translation file, loads it and installs the translator, which hooks into the application as
 * translator and event filter. Existing widgets are translated once at installation; later ones
 * are caught by eventFilter when they are polished, shown or painted. The text lookups go through
 * Tr, and a setter runs only when the text really changes. The destructor takes the hooks out
 * again but does not put the former texts back.
 */
#include "CUiTranslator.h"

#include "CAppStartup.h"
#include "CFileDialogLocale.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/ThreadHandOff.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

CUiTranslator::~CUiTranslator()
{
    // Without an application object there is nothing left to unhook.
    if (!m_installed || !qApp) return;
    QLocale::setDefault(m_previousLocale);
    qApp->removeEventFilter(this);
    QCoreApplication::removeTranslator(&m_program);
    if (m_qtLoaded) QCoreApplication::removeTranslator(&m_qt);
}

int CUiTranslator::LoadForLanguage(const CString& language, const std::string& programDir,
                                   std::unique_ptr<CUiTranslator>& out)
{
    // The previous translator is destroyed first, which unhooks it before a new one is installed.
    // It also means that out is empty after a failure.
    out.reset();
    const std::string library = CAppStartup::LanguageLibrary(language, programDir);
    // No library for the language counts as success: the result is 1 with out empty, and the texts
    // stay as they are.
    if (library.empty()) return 1;
    auto translator = std::make_unique<CUiTranslator>();
    if (!translator->Load(QString::fromStdString(library), "zh_CN")) {
        ShowMessageBox("Load Language Resource Dll Failed", "MultiPylon", MB_OK | MB_ICONWARNING);
        return 0;
    }
    // Qt keeps the addresses of the translators and the filter. Moving the unique_ptr afterwards
    // is harmless because the object itself stays where it is on the heap.
    translator->Install();
    out = std::move(translator);
    return 1;
}

bool CUiTranslator::Load(const QString& path, const QString& locale)
{
    if (!m_program.LoadFile(path)) return false;
    m_locale = QLocale(locale);
    // Qt's own texts (standard buttons, file dialogs); without them those stay English.
    m_qtLoaded = m_qt.load("qtbase_" + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Only the address of m_qt is handed over, so both translators have to live equally long, as
    // members of one object do.
    if (m_qtLoaded) m_program.SetQtTexts(&m_qt);
    return true;
}

void CUiTranslator::Install()
{
    if (m_installed || !qApp) return;
    // The default locale has to be read before it is replaced, or the destructor would restore the
    // wrong one.
    m_previousLocale = QLocale();
    QLocale::setDefault(m_locale);
    if (m_qtLoaded) QCoreApplication::installTranslator(&m_qt);
    // Qt asks the translator installed last first, so the program's texts take precedence over
    // Qt's own.
    QCoreApplication::installTranslator(&m_program);
    qApp->installEventFilter(this);
    m_installed = true;
    // Windows that exist already.
    for (QWidget* w : QApplication::allWidgets()) TranslateWidget(w);
}

QString CUiTranslator::Tr(const QString& text)
{
    return UiText(text);
}

namespace {
// Reads a text, looks it up and writes it back only if it differs. Setters raise new events, such
// as ActionChanged or Paint, that lead back to this code; once the text maps to itself nothing is
// set and the cycle ends.
template <typename Get, typename Set>
void Put(const Get& get, const Set& set)
{
    const QString text = get();
    const QString t = CUiTranslator::Tr(text);
    if (t != text) set(t);
}

void TranslateHeader(QHeaderView* header)
{
    QAbstractItemModel* model = header->model();
    if (!model) return;
    const int n = header->orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
    // This also runs when a header is painted, so the work is capped: of 250 sections, only 0 to
    // 199 are looked up.
    for (int i = 0; i < n && i < 200; ++i) {
        const QVariant v = model->headerData(i, header->orientation(), Qt::DisplayRole);
        // Titles that are not strings, such as the plain section numbers a model gives by default,
        // are left alone.
        if (v.typeId() != QMetaType::QString) continue;
        const QString t = CUiTranslator::Tr(v.toString());
        if (t != v.toString()) model->setHeaderData(i, header->orientation(), t, Qt::DisplayRole);
    }
}

// The file types offered, the chosen one staying chosen.
void TranslateFilters(QFileDialog* dialog)
{
    const QStringList filters = dialog->nameFilters();
    QStringList translated;
    for (const QString& f : filters) translated << CUiTranslator::Tr(f);
    if (translated == filters) return;
    // The choice is read before the list is replaced, and translated the same way as the list, so
    // that it matches one of the new entries.
    const QString chosen = CUiTranslator::Tr(dialog->selectedNameFilter());
    dialog->setNameFilters(translated);
    dialog->selectNameFilter(chosen);
}
} // namespace

void CUiTranslator::TranslateAction(QAction* a)
{
    if (!a || a->isSeparator()) return;
    Put([a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
    Put([a] { return a->iconText(); }, [a](const QString& t) { a->setIconText(t); });
    Put([a] { return a->toolTip(); }, [a](const QString& t) { a->setToolTip(t); });
}

void CUiTranslator::TranslateWidget(QWidget* w)
{
    if (!w) return;
    if (w->isWindow()) Put([w] { return w->windowTitle(); }, [w](const QString& t) { w->setWindowTitle(t); });
    if (auto* files = qobject_cast<QFileDialog*>(w)) {
        TranslateFilters(files);
        CFileDialogLocale::Install(files);
    }
    if (!w->toolTip().isEmpty()) Put([w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
    if (auto* l = qobject_cast<QLabel*>(w)) {
        Put([l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // A tool button showing an action takes the action's text.
        auto* tool = qobject_cast<QToolButton*>(w);
        if (!tool || !tool->defaultAction()) Put([b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        Put([g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            Put([tabs, i] { return tabs->tabText(i); }, [tabs, i](const QString& t) { tabs->setTabText(i, t); });
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
        TranslateHeader(header);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        Put([edit] { return edit->placeholderText(); }, [edit](const QString& t) { edit->setPlaceholderText(t); });
    }
    // This stands outside the chain above because it concerns the actions a menu or bar holds, not
    // a text of its own. Actions added later arrive through ActionAdded.
    if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w) || qobject_cast<QToolBar*>(w)) {
        for (QAction* a : w->actions()) TranslateAction(a);
    }
}

bool CUiTranslator::eventFilter(QObject* watched, QEvent* event)
{
    // As the application's filter this sees every event before its receiver
    // does, messages posted by workers included: it is the first to read
    // them on this thread, so it takes them over first.
    TakeOver(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
    case QEvent::LanguageChange:
    case QEvent::ToolTip:
        // Translating ahead of the receiver means that a tool tip is already changed when the
        // widget comes to show it.
        if (watched->isWidgetType()) TranslateWidget(static_cast<QWidget*>(watched));
        break;
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
        TranslateAction(static_cast<QActionEvent*>(event)->action());
        break;
    // A header view draws on its viewport, so the paint event names the viewport as receiver and
    // the header is found as its parent.
    case QEvent::Paint:
        // Texts set after the window was shown (status texts, headers filled
        // later, tabs added later) are caught when they are drawn.
        if (qobject_cast<QLabel*>(watched) || qobject_cast<QAbstractButton*>(watched) ||
            qobject_cast<QGroupBox*>(watched) || qobject_cast<QTabBar*>(watched))
            TranslateWidget(static_cast<QWidget*>(watched));
        else if (auto* header = qobject_cast<QHeaderView*>(watched->parent()))
            TranslateHeader(header);
        break;
    default: break;
    }
    // The base class answers false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}
