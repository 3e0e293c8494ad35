// The power holds of the main window against a private bus: the screen
// saver's and logind's inhibitors taken at creation and given back at the
// shut-down, and one log line when there is no bus or no inhibitor.
#include "FrameFixture.h"
#include "common/platform/WaitScale.h"
#include "shell/CPowerHold.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace shelltest;

namespace {
// A dbus-daemon of its own on a socket in a temporary folder, with the
// recording inhibitor services on it when asked; both bus addresses of the
// process point at it while it lives.
class PrivateBus {
public:
    explicit PrivateBus(bool withServices)
    {
        // The daemon picks its socket and prints the address it listens on.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=unix:tmpdir=" +
                                           QString::fromStdString(m_tmp.str()), "--print-address=1"});
        up = m_daemon.waitForStarted(5000) && QTest::qWaitFor([&] {
                 m_address += QString::fromUtf8(m_daemon.readAllStandardOutput());
                 return m_address.endsWith('\n');
             }, 5000 * kWaitScale);
        m_address = m_address.trimmed();
        if (up && withServices) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
            m_recorder.setProcessEnvironment(env);
            m_recorder.start(QString::fromStdString(BinDir() + "/../tests/inhibitrec"), QStringList{});
            up = QTest::qWaitFor([&] { return Saw("ready"); }, 5000 * kWaitScale);
        }
        m_oldSession = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_oldSystem = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateBus()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldSession);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldSystem);
        for (QProcess* p : {&m_recorder, &m_daemon}) {
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
    }
    // True once the recorder has written the line starting with `prefix`.
    bool Saw(const QString& prefix)
    {
        m_lines += QString::fromUtf8(m_recorder.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString& l : m_lines)
            if (l.startsWith(prefix)) return true;
        return false;
    }
    int Count(const QString& prefix)
    {
        Saw(prefix);
        int n = 0;
        for (const QString& l : m_lines) n += l.startsWith(prefix);
        return n;
    }
    QString Line(const QString& prefix)
    {
        Saw(prefix);
        for (const QString& l : m_lines)
            if (l.startsWith(prefix)) return l;
        return {};
    }
    bool up = false;

private:
    TempDir m_tmp{"bus"};
    QString m_address;
    QProcess m_daemon;
    QProcess m_recorder;
    QStringList m_lines;
    QByteArray m_oldSession, m_oldSystem;
};

class PowerTest : public FrameFixture {
protected:
    PowerTest() : FrameFixture("[Automatic]\r\nAutoEn=0\r\n") {}
    MsgBoxRecorder m_boxes{IDYES};
};
} // namespace

TEST_F(PowerTest, MainWindowHoldsSleepAndScreenSaverUntilItsShutDown)
{
    PrivateBus bus(true);
    ASSERT_TRUE(bus.up);
    CMainFrame* frame = MakeFrame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.Saw("ScreenSaver.Inhibit MultiPylon|"); }, 5000 * kWaitScale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.Saw("login1.Inhibit sleep:idle|MultiPylon|"); }, 5000 * kWaitScale));
    EXPECT_TRUE(bus.Line("login1.Inhibit").endsWith("|block"));
    const QString cookie = bus.Line("ScreenSaver.Inhibit").section(' ', -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinesWith("Software Version") > 0; }, 5000 * kWaitScale));
    EXPECT_EQ(LinesWith("Power hold"), 0);
    // Held for as long as the program runs.
    QTest::qWait(200);
    EXPECT_FALSE(bus.Saw("ScreenSaver.UnInhibit"));
    EXPECT_FALSE(bus.Saw("login1.Released"));

    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Saw("ScreenSaver.UnInhibit " + cookie); }, 5000 * kWaitScale));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Saw("login1.Released sleep:idle"); }, 5000 * kWaitScale));
}

TEST_F(PowerTest, WithoutBusOrInhibitorOneLineAndTheProgramGoesOn)
{
    struct Case {
        const char* name;
        bool bus;
        const char* says;
    } cases[] = {
        {"no bus", false, "no session bus"},
        {"a bus without inhibitors", true, "org.freedesktop.ScreenSaver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PrivateBus> bus;
        QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS"), system = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (c.bus) {
            bus = std::make_unique<PrivateBus>(false);
            ASSERT_TRUE(bus->up);
        } else {
            // Set but empty: no bus to use, and none started for the program.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "");
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "");
        }
        CMainFrame* frame = MakeFrame();
        ASSERT_TRUE(QTest::qWaitFor([&] { return LinesWith("Software Version") > 0; }, 5000 * kWaitScale));
        EXPECT_EQ(LinesWith("Power hold not taken"), 1);
        EXPECT_EQ(LinesWith(c.says), 1);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(frame->close());
        m_frame.reset();
        if (!c.bus) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", session);
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", system);
        }
    }
}

TEST(PowerHold, ReleaseOfANeverTakenHoldAndASecondHoldChangeNothing)
{
    App();
    PrivateBus bus(true);
    ASSERT_TRUE(bus.up);
    CPowerHold hold;
    hold.Release();
    EXPECT_TRUE(hold.Hold("MultiPylon", "test").isEmpty());
    EXPECT_TRUE(hold.Hold("MultiPylon", "test").isEmpty());
    EXPECT_TRUE(hold.ScreenSaverHeld());
    EXPECT_TRUE(hold.SleepHeld());
    hold.Release();
    EXPECT_FALSE(hold.ScreenSaverHeld());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Saw("login1.Released"); }, 5000 * kWaitScale));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus.Saw("ScreenSaver.UnInhibit"); }, 5000 * kWaitScale));
    // One Inhibit each: the second Hold took nothing more.
    EXPECT_EQ(bus.Count("ScreenSaver.Inhibit"), 1);
    EXPECT_EQ(bus.Count("login1.Inhibit"), 1);
}
