/*
 * Takes two independent inhibitors over D-Bus and reports what failed as text instead of stopping
 * the program. Hold asks the screen-saver service first and keeps that connection open together
 * with the cookie; it then asks logind and keeps only a duplicated descriptor. Release copes with
 * either one missing and resets the fields, after which Hold may be called again.
 */
#include "CPowerHold.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>

#include <atomic>
#include <unistd.h>

namespace {
constexpr int kCallTimeoutMs = 2000;

// A bus of our own per hold: the address is read when the hold is taken, and
// no desktop bus is started on the program's behalf when there is none.
// Empty when the bus cannot be reached; `why` then says so.
QString Connect(bool system, QString* why)
{
    // Makes every connection name unique. connectToBus returns the existing connection when a name
    // is already in use, so two holds would otherwise share one and close it for each other.
    static std::atomic<int> serial{0};
    QByteArray address = qgetenv(system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
    // Only an unset variable falls back to the standard socket; one that is set but empty ends in
    // "no system bus" below.
    if (address.isNull() && system && QFileInfo::exists("/run/dbus/system_bus_socket"))
        address = "unix:path=/run/dbus/system_bus_socket";
    if (address.isEmpty()) {
        *why = system ? "no system bus" : "no session bus";
        return {};
    }
    const QString name = QString("MultiPylon-power-%1-%2").arg(system ? "system" : "session").arg(++serial);
    QDBusConnection c = QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (!c.isConnected()) {
        *why = QString("%1 bus not reached (%2)").arg(system ? "system" : "session", c.lastError().message());
        // The name stays registered with Qt even after a failed connect, so it is removed here,
        // once lastError has been read.
        QDBusConnection::disconnectFromBus(name);
        return {};
    }
    return name;
}

QDBusMessage Call(const QString& connection, QDBusMessage request)
{
    // A service that is not running answers with an error instead of being launched. The call
    // blocks its thread for up to two seconds.
    request.setAutoStartService(false);
    return QDBusConnection(connection).call(request, QDBus::Block, kCallTimeoutMs);
}
} // namespace

CPowerHold::~CPowerHold() { Release(); }

QString CPowerHold::Hold(const QString& who, const QString& why)
{
    // Set before the attempts and kept when they fail, so a later call returns an empty text
    // without trying again until Release has run.
    if (m_held) return {};
    m_held = true;
    QStringList missing;

    QString reason;
    m_sessionName = Connect(false, &reason);
    if (!m_sessionName.isEmpty()) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "Inhibit");
        m << who << why;
        const QDBusMessage reply = Call(m_sessionName, m);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_cookie = reply.arguments().first().toUInt();
        else
            reason = reply.errorMessage();
        // A cookie of 0 is never handed out; keep the connection only when held.
        if (m_cookie == 0) {
            QDBusConnection::disconnectFromBus(m_sessionName);
            m_sessionName.clear();
        }
    }
    if (m_cookie == 0) missing << QString("screen saver: %1").arg(reason.isEmpty() ? "no answer" : reason);

    reason.clear();
    m_systemName = Connect(true, &reason);
    if (!m_systemName.isEmpty()) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                        "org.freedesktop.login1.Manager", "Inhibit");
        // logind takes what, who, why and mode, in this order. "block" forbids sleep while the
        // lock exists, where "delay" would only postpone it.
        m << QString("sleep:idle") << who << why << QString("block");
        const QDBusMessage reply = Call(m_systemName, m);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
            // The descriptor object closes its own copy; ours is held until Release.
            if (fd.isValid()) m_sleepFd = ::dup(fd.fileDescriptor());
            if (m_sleepFd < 0) reason = "no lock descriptor in the answer";
        } else {
            reason = reply.errorMessage();
        }
        // The lock lives in the descriptor, not in the connection, so the bus can be closed
        // already.
        QDBusConnection::disconnectFromBus(m_systemName);
        m_systemName.clear();
    }
    if (m_sleepFd < 0) missing << QString("sleep: %1").arg(reason.isEmpty() ? "no answer" : reason);

    // With neither bus present the list reads "screen saver: no session bus; sleep: no system
    // bus".
    if (missing.isEmpty()) return {};
    return "Power hold not taken (" + missing.join("; ") + "), the machine may sleep or start its screen saver";
}

void CPowerHold::Release()
{
    // UnInhibit has to go out on the connection that took the cookie, hence before the disconnect.
    // Its answer is ignored, and the reset fields make a second Release harmless.
    if (m_cookie != 0 && !m_sessionName.isEmpty()) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "UnInhibit");
        m << m_cookie;
        Call(m_sessionName, m);
    }
    m_cookie = 0;
    if (!m_sessionName.isEmpty()) QDBusConnection::disconnectFromBus(m_sessionName);
    m_sessionName.clear();
    if (m_sleepFd >= 0) ::close(m_sleepFd);
    m_sleepFd = -1;
    m_held = false;
}
