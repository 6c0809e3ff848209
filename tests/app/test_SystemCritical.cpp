// The keep-awake guard: change-only calls, release at the end, and the D-Bus
// requests it makes (against fake services on a private bus).
#include "SystemCritical.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

using zrm::TKeepAwakeBackend;
using zrm::TSystemCritical;

namespace {

// Writes each SetKeepAwake argument into a vector that belongs to the test. The guard owns the
// backend and destroys it with itself, so a record kept in here could not be read afterwards.
struct FakeBackend : TKeepAwakeBackend {
    explicit FakeBackend(std::vector<bool> *calls) : calls(calls) {}
    void SetKeepAwake(bool on) override { calls->push_back(on); }
    std::vector<bool> *calls;
};

} // namespace

TEST(SystemCritical, CallsTheSystemOnlyOnAChange)
{
    std::vector<bool> calls;
    {
        // The inner scope ends the guard while calls lives on, so the release made by its
        // destructor can still be checked below.
        TSystemCritical guard(std::make_unique<FakeBackend>(&calls));
        EXPECT_FALSE(guard.IsCritical());
        guard.SetIsCritical(false); // already off
        EXPECT_TRUE(calls.empty());
        guard.SetIsCritical(true);
        guard.SetIsCritical(true);
        EXPECT_TRUE(guard.IsCritical());
        EXPECT_EQ(calls, std::vector<bool>({true}));
        guard.SetIsCritical(false);
        guard.SetIsCritical(false);
        guard.SetIsCritical(true);
        // Six SetIsCritical calls (false, true, true, false, false, true) leave three entries: the
        // three that repeat the current state must not reach the backend.
        EXPECT_EQ(calls, std::vector<bool>({true, false, true}));
    }
    // Destroyed while on: released once.
    EXPECT_EQ(calls, std::vector<bool>({true, false, true, false}));

    calls.clear();
    { TSystemCritical guard(std::make_unique<FakeBackend>(&calls)); }
    EXPECT_TRUE(calls.empty()); // never on, nothing to release
}

TEST(SystemCritical, WithoutASessionBusNothingHappens)
{
    // Neither address can be connected to. The guard's own state must still follow the requests,
    // whatever becomes of the bus calls, so a desktop without D-Bus gets no error here.
    TSystemCritical guard(zrm::MakeDBusKeepAwakeBackend("unix:path=/nonexistent/zrm-bus", "unix:path=/nonexistent/x"));
    guard.SetIsCritical(true);
    EXPECT_TRUE(guard.IsCritical());
    guard.SetIsCritical(false);
    EXPECT_FALSE(guard.IsCritical());
}

// ---------------------------------------------------------------------------
// Fake desktop services on a private bus.

namespace {

// The fakes add entries on the services' thread while the test reads on its own, hence the mutex
// around both methods.
struct Journal {
    std::mutex m;
    std::vector<QString> calls;
    void add(const QString &s)
    {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(s);
    }
    // Copies out and empties in one locked step, so each check sees just the calls made since the
    // previous take() and no entry is lost between reading and clearing.
    std::vector<QString> take()
    {
        std::lock_guard<std::mutex> l(m);
        return std::exchange(calls, {});
    }
};

} // namespace

// The object whose path the portal hands out. Calling Close on it is how an inhibition made
// through the portal is given back.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakeRequest(Journal *j, QObject *parent) : QObject(parent), j(j) {}
public slots:
    void Close() { j->add("portal.Close"); }

private:
    Journal *j;
};

// Keeps its own QDBusConnection handle because the request object is exported later, from inside
// Inhibit, and not when the portal itself is registered.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    // The request object is a child, so it moves to the services' thread too.
    FakePortal(Journal *j, QDBusConnection bus) : j(j), bus(bus), request(new FakeRequest(j, this)) {}
public slots:
    // Journals the flags as a decimal number and whether a "reason" option came along, but not its
    // text, so the test does not depend on the wording.
    QDBusObjectPath Inhibit(const QString &, uint flags, const QVariantMap &options)
    {
        j->add(QString("portal.Inhibit %1 %2").arg(flags).arg(options.contains("reason") ? "reason" : "-"));
        const QString path = "/org/freedesktop/portal/desktop/request/1_1/t";
        // Exported before the reply goes out: the caller may call Close as soon as it has the
        // path.
        bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    Journal *j;
    QDBusConnection bus;
    FakeRequest *request;
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(Journal *j) : j(j) {}
public slots:
    // Hands out a fixed cookie. UnInhibit journals the cookie it is given, so
    // "screensaver.UnInhibit 42" proves that the caller kept the value and returned the same one.
    uint Inhibit(const QString &app, const QString &)
    {
        j->add("screensaver.Inhibit " + app);
        return 42;
    }
    void UnInhibit(uint cookie) { j->add(QString("screensaver.UnInhibit %1").arg(cookie)); }

private:
    Journal *j;
};

// The logind lock is a file descriptor and is given up by closing it, not by a method call. The
// fake hands out the writing end of a pipe and keeps the reading end, where that close shows as a
// hang-up.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogind(Journal *j) : j(j) {}
    ~FakeLogind() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &, const QString &, const QString &mode)
    {
        j->add("logind.Inhibit " + what + " " + mode);
        int fds[2];
        // On failure the reply carries an invalid descriptor and readEnd stays -1, which the
        // fallback test catches before it polls.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        readEnd = fds[0];
        // The local writing end must be closed after the copy is made. If it stayed open in this
        // process, the reading end would see no hang-up when the guard closes its descriptor.
        QDBusUnixFileDescriptor out(fds[1]); // dups it
        ::close(fds[1]);
        return out;
    }

public:
    // -1 until Inhibit has made a pipe. Written on the services' thread; the test reads it after
    // the guard's blocking call has been answered.
    int readEnd = -1;

private:
    Journal *j;
};

namespace {

// A private dbus-daemon, started and ended by the test.
class PrivateBus {
public:
    // Each early return leaves m_address empty. The tests take an empty address as "no daemon
    // here" and skip instead of failing.
    PrivateBus()
    {
        const QString exe = QStandardPaths::findExecutable("dbus-daemon");
        if (exe.isEmpty())
            return;
        if (!m_dir.isValid())
            return;
        // A bus of its own with no service folders, so nothing real is activated.
        QFile conf(m_dir.filePath("bus.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return;
        // %1 becomes the temporary folder, so the daemon puts its socket there. The policy lets
        // any client own any name, which the fakes need to claim the desktop's service names.
        conf.write(QString("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        conf.close();
        // With --nofork the daemon stays the very process QProcess started, so the destructor can
        // end it. --print-address=1 sends the address to standard output, which is read below.
        m_proc.start(exe, {"--config-file=" + conf.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
        if (!m_proc.waitForStarted(10000))
            return;
        // Waits for a whole line, as the address may arrive in pieces. Ends without one if the
        // daemon exits or stays silent for 10 seconds; readLine then gives nothing when nothing
        // was printed.
        while (!m_proc.canReadLine() && m_proc.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_proc.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Asks politely first and kills after 5 seconds. The last wait collects the process, so
        // QProcess is not destroyed with its child still running.
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    QString address() const { return m_address; }

private:
    // Declared before m_proc and so destroyed after it: the folder with the socket and the
    // configuration outlives the daemon.
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_address;
};

// Runs the fake services on their own thread, so that the guard's blocking calls
// on the test thread are answered.
class Services {
public:
    // Each fake is moved to the thread before it is registered, so its slots run in that thread's
    // event loop from the first call on. A lost connection or a name that cannot be claimed makes
    // ok() false.
    Services(const QString &address, bool withPortal, Journal *j) : m_name("zrm-fake-services")
    {
        m_thread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
        m_ok = bus.isConnected();
        if (!m_ok)
            return;
        // Without this block nobody owns the portal's name, and the bus has no service folders to
        // start one from, so the guard has to take its other way.
        if (withPortal) {
            m_portal = std::make_unique<FakePortal>(j, bus);
            m_portal->moveToThread(&m_thread);
            bus.registerObject("/org/freedesktop/portal/desktop", m_portal.get(), QDBusConnection::ExportAllSlots);
            m_ok &= bus.registerService("org.freedesktop.portal.Desktop");
        }
        m_screenSaver = std::make_unique<FakeScreenSaver>(j);
        m_screenSaver->moveToThread(&m_thread);
        bus.registerObject("/org/freedesktop/ScreenSaver", m_screenSaver.get(), QDBusConnection::ExportAllSlots);
        m_ok &= bus.registerService("org.freedesktop.ScreenSaver");
        m_logind = std::make_unique<FakeLogind>(j);
        m_logind->moveToThread(&m_thread);
        bus.registerObject("/org/freedesktop/login1", m_logind.get(), QDBusConnection::ExportAllSlots);
        m_ok &= bus.registerService("org.freedesktop.login1");
    }
    ~Services()
    {
        // The connection goes first so that no new calls arrive, then the thread is ended and
        // waited for. After that the members can destroy the fakes, which lived on that thread.
        QDBusConnection::disconnectFromBus(m_name);
        m_thread.quit();
        m_thread.wait();
    }
    bool ok() const { return m_ok; }
    FakeLogind *logind() const { return m_logind.get(); }

private:
    QString m_name;
    QThread m_thread;
    bool m_ok = false;
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<FakeScreenSaver> m_screenSaver;
    std::unique_ptr<FakeLogind> m_logind;
};

// Waits up to 5 seconds, since the last copy of the writing end may be closed a moment after the
// guard's call returns. The fake writes nothing into the pipe, so an event here means its end; a
// timeout gives false.
bool pipeClosed(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1 && (p.revents & (POLLHUP | POLLIN));
}

} // namespace

TEST(SystemCriticalDBus, UsesThePortalWhenPresent)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // Declared before the services, which hold a plain pointer to it, so it is destroyed after
    // them.
    Journal j;
    Services services(bus.address(), true, &j);
    ASSERT_TRUE(services.ok());
    {
        TSystemCritical guard(zrm::MakeDBusKeepAwakeBackend(bus.address(), bus.address()));
        guard.SetIsCritical(true);
        EXPECT_EQ(j.take(), std::vector<QString>({"portal.Inhibit 12 reason"}));
        guard.SetIsCritical(true);
        EXPECT_TRUE(j.take().empty());
    }
    // The guard was still on at the end of its scope, so the release comes from its destructor and
    // goes to the request object, not to the portal.
    EXPECT_EQ(j.take(), std::vector<QString>({"portal.Close"}));
}

TEST(SystemCriticalDBus, FallsBackToScreenSaverAndLogind)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    Journal j;
    Services services(bus.address(), false, &j);
    ASSERT_TRUE(services.ok());
    // Declared last, so it is destroyed while the services and the bus are still there to answer.
    TSystemCritical guard(zrm::MakeDBusKeepAwakeBackend(bus.address(), bus.address()));
    guard.SetIsCritical(true);
    // Both are asked, the screen saver first. The comparison is of the whole list, so a different
    // order or an extra call fails too.
    EXPECT_EQ(j.take(), std::vector<QString>({"screensaver.Inhibit ZRM", "logind.Inhibit sleep:idle block"}));
    ASSERT_GE(services.logind()->readEnd, 0);
    guard.SetIsCritical(false);
    // No logind entry is expected: that lock ends with its descriptor, which the poll below
    // checks.
    EXPECT_EQ(j.take(), std::vector<QString>({"screensaver.UnInhibit 42"}));
    // The inhibitor's descriptor is closed: the pipe's reading end sees its end.
    EXPECT_TRUE(pipeClosed(services.logind()->readEnd));
}

#include "test_SystemCritical.moc"
