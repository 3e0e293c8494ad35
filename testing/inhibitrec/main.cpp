// inhibitrec: answers org.freedesktop.ScreenSaver Inhibit/UnInhibit and
// org.freedesktop.login1.Manager Inhibit on the session bus it is started
// on, and writes one line per event:
//   ready
//   ScreenSaver.Inhibit <application>|<reason> <cookie>
//   ScreenSaver.UnInhibit <cookie>
//   login1.Inhibit <what>|<who>|<why>|<mode>
//   login1.Released <what>           (every copy of the lock's descriptor closed)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
void Say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
} // namespace

class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        const uint cookie = ++m_next;
        Say(QString("ScreenSaver.Inhibit %1|%2 %3").arg(application, reason).arg(cookie));
        return cookie;
    }
    void UnInhibit(uint cookie) { Say(QString("ScreenSaver.UnInhibit %1").arg(cookie)); }

private:
    uint m_next = 40;
};

class Login : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        Say(QString("login1.Inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
        // The read end sees the end of the file once every copy of the
        // write end, the caller's included, is closed.
        auto* notifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, what, fd = pipe[0]] {
            char c;
            if (::read(fd, &c, 1) > 0) return;
            Say("login1.Released " + what);
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(fd);
        });
        QDBusUnixFileDescriptor lock(pipe[1]);
        ::close(pipe[1]);
        return lock;
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenSaver screenSaver;
    Login login;
    if (!bus.isConnected() ||
        !bus.registerObject("/org/freedesktop/ScreenSaver", &screenSaver, QDBusConnection::ExportAllSlots) ||
        !bus.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.ScreenSaver") || !bus.registerService("org.freedesktop.login1")) {
        std::fprintf(stderr, "inhibitrec: cannot serve on the bus: %s\n", bus.lastError().message().toUtf8().constData());
        return 1;
    }
    Say("ready");
    return app.exec();
}

#include "main.moc"
