#pragma once

// The S3 object gateway of tools/object_gateway.sh for tests and benchmarks: started on free
// loopback ports in a folder of its own, stopped with this object.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>

namespace testsupport {

class ObjectGateway
{
public:
    ObjectGateway() = default;
    ObjectGateway(const ObjectGateway&) = delete;
    ObjectGateway& operator=(const ObjectGateway&) = delete;
    ~ObjectGateway() { stop(); }

    /// Starts the gateway with its data and logs in folder. Returns whether it is ready; when
    /// not, log() holds the script's output and the tail of every daemon log.
    bool start(const QString& folder)
    {
        m_folder = folder;
        m_accessKey = QStringLiteral("MORVANETESTKEY000001");
        m_secretKey = QStringLiteral("morvanetestsecret00000000000000000000001");
        const int monPort = FreePort();
        const int rgwPort = FreePort();
        QProcess process;
        process.setProcessEnvironment(environment(monPort, rgwPort));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(script(), {QStringLiteral("start")});
        const bool finished = process.waitForFinished(180000);
        m_log = QString::fromLocal8Bit(process.readAll());
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            if (!finished)
                process.kill();
            m_log += QStringLiteral("\n-- log tail --\n") + run(QStringLiteral("logtail"));
            run(QStringLiteral("kill"));
            return false;
        }
        m_endpoint = QStringLiteral("http://127.0.0.1:%1").arg(rgwPort);
        m_monPort = monPort;
        m_rgwPort = rgwPort;
        m_running = true;
        return true;
    }

    void stop()
    {
        if (m_running)
            run(QStringLiteral("stop"));
        m_running = false;
    }

    QString endpoint() const { return m_endpoint; }
    QString accessKey() const { return m_accessKey; }
    QString secretKey() const { return m_secretKey; }
    QString log() const { return m_log; }

private:
    static QString script() { return QStringLiteral(MORVANE_SOURCE_DIR "/tools/object_gateway.sh"); }

    static int FreePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QProcessEnvironment environment(int monPort, int rgwPort) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CEPH_RGW_DIR"), m_folder);
        env.insert(QStringLiteral("MON_PORT"), QString::number(monPort));
        env.insert(QStringLiteral("RGW_PORT"), QString::number(rgwPort));
        env.insert(QStringLiteral("S3_ACCESS_KEY"), m_accessKey);
        env.insert(QStringLiteral("S3_SECRET_KEY"), m_secretKey);
        return env;
    }

    QString run(const QString& command) const
    {
        QProcess process;
        process.setProcessEnvironment(environment(m_monPort, m_rgwPort));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(script(), {command});
        process.waitForFinished(60000);
        return QString::fromLocal8Bit(process.readAll());
    }

    QString m_folder;
    QString m_endpoint;
    QString m_accessKey;
    QString m_secretKey;
    QString m_log;
    int m_monPort = 0;
    int m_rgwPort = 0;
    bool m_running = false;
};

} // namespace testsupport
