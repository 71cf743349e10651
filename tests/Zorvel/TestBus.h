// A D-Bus bus of one test's own: a dbus-daemon started for it, so that the
// names a test takes (a compositor's, a screen saver's) meet no other test
// that CTest runs beside it on the shared session bus.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTest>

class TestBus final
{
public:
    TestBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~TestBus()
    {
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    TestBus(const TestBus &) = delete;
    TestBus &operator=(const TestBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // A connection of its own to the bus, by a name unique in the process.
    QDBusConnection connect(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }
    void disconnect(const QString &name)
    {
        m_connections.removeAll(name);
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
