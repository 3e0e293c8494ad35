#include "CGuiMsgBox.h"

#include "CTextTranslator.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/ThreadHandOff.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
std::atomic<bool> g_shutdown{false};

struct Pending {
    std::string text;
    std::string caption;
    unsigned type = 0;
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    int answer = 0;
};

int ShowOnGuiThread(const std::string& text, const std::string& caption, unsigned type);

// A box asked for by another thread, posted to the GUI thread's receiver.
class BoxRequest : public QEvent {
public:
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit BoxRequest(std::shared_ptr<Pending> p) : QEvent(EventType()), pending(std::move(p)) {}
    ~BoxRequest() override { TakeOver(this); }
    std::shared_ptr<Pending> pending;
};

// Lives on the GUI thread; shows each requested box and hands the answer
// back to the waiting thread.
class BoxReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Taken over before its first read, its type included.
        TakeOver(e);
        if (e->type() != BoxRequest::EventType()) return QObject::event(e);
        auto* request = static_cast<BoxRequest*>(e);
        Pending& p = *request->pending;
        const int answer = g_shutdown.load() ? SafeMsgBoxAnswer(p.type) : ShowOnGuiThread(p.text, p.caption, p.type);
        std::lock_guard<std::mutex> l(p.lock);
        p.answer = answer;
        p.answered = true;
        p.done.notify_all();
        return true;
    }
};

// Made by Install, on the GUI thread, once.
std::atomic<BoxReceiver*> g_receiver{nullptr};

int ShowOnGuiThread(const std::string& text, const std::string& caption, unsigned type)
{
    QMessageBox box;
    // In the program's language when a translation is installed; a text
    // built from a known format is translated by its format.
    box.setWindowTitle(QCoreApplication::translate(CTextTranslator::kContext, caption.c_str()));
    box.setText(QCoreApplication::translate(CTextTranslator::kContext, text.c_str()));
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Button { QMessageBox::StandardButton qt; int id; };
    static const Button kOk[] = {{QMessageBox::Ok, IDOK}};
    static const Button kOkCancel[] = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    static const Button kAbort[] = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    static const Button kYesNoCancel[] = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    static const Button kYesNo[] = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    static const Button kRetryCancel[] = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    const Button* list = kOk;
    size_t count = 1;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: list = kOkCancel; count = 2; break;
    case MB_ABORTRETRYIGNORE: list = kAbort; count = 3; break;
    case MB_YESNOCANCEL: list = kYesNoCancel; count = 3; break;
    case MB_YESNO: list = kYesNo; count = 2; break;
    case MB_RETRYCANCEL: list = kRetryCancel; count = 2; break;
    default: break;
    }
    QMessageBox::StandardButtons all;
    for (size_t i = 0; i < count; ++i) all |= list[i].qt;
    box.setStandardButtons(all);
    int r = box.exec();
    for (size_t i = 0; i < count; ++i)
        if (list[i].qt == r) return list[i].id;
    return SafeMsgBoxAnswer(type);
}
} // namespace

void CGuiMsgBox::Install()
{
    g_shutdown = false;
    if (!g_receiver.load()) g_receiver = new BoxReceiver;
    SetMsgBoxHook(&CGuiMsgBox::Show);
}

void CGuiMsgBox::Shutdown() { g_shutdown = true; }

int CGuiMsgBox::Show(const std::string& text, const std::string& caption, unsigned type)
{
    QCoreApplication* app = QCoreApplication::instance();
    BoxReceiver* receiver = g_receiver.load();
    if (!app || !receiver || g_shutdown.load()) return SafeMsgBoxAnswer(type);
    if (QThread::currentThread() == app->thread()) return ShowOnGuiThread(text, caption, type);

    // Another thread: the box is shown by the GUI thread; this thread waits
    // for the answer, giving up with the safe answer if the GUI stops.
    auto pending = std::make_shared<Pending>();
    pending->text = text;
    pending->caption = caption;
    pending->type = type;
    auto* request = new BoxRequest(pending);
    HandOver(request);
    QCoreApplication::postEvent(receiver, request);
    std::unique_lock<std::mutex> l(pending->lock);
    while (!pending->answered) {
        if (g_shutdown.load()) return SafeMsgBoxAnswer(type);
        pending->done.wait_for(l, std::chrono::milliseconds(200));
    }
    return pending->answer;
}
