#pragma once

// The reference storage server (tools/kvs_server.py) for tests and benchmarks: started on free
// loopback ports, stopped with this object, plus deployment files that point the client at it.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace testsupport {

constexpr const char* kDomesticKeyId = "DomesticKey00001";
constexpr const char* kDomesticKeySecret = "DomesticSecret0000000000000001";
constexpr const char* kForeignKeyId = "ForeignKey000001";
constexpr const char* kForeignKeySecret = "ForeignSecret00000000000000001";
constexpr const char* kDefaultVaultKey = "~5(K)V=W[J;Y{N:F}R,H.Q_G-B*";

/// Writes a complete deployment file whose two endpoint kinds are the given hosts, with the
/// credential pairs the server accepts. An empty vaultKey means the default one.
inline bool WriteDeployFile(const QString& path, const QString& domesticHost, const QString& foreignHost,
                            const QString& vaultKey = QString())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString key = vaultKey.isEmpty() ? QLatin1String(kDefaultVaultKey) : vaultKey;
    const QString text =
        QStringLiteral("[deploy]\nWebAddress=\nVaultKey=\"%1\"\nVerifyCodeText=MorvaneVerifyCode!\n"
                       "ObjectSalt=MrvObjSalt26\nStorageDomesticHost=%2\nStorageForeignHost=%3\n"
                       "StorageDomesticKeyId=%4\nStorageDomesticKeySecret=%5\n"
                       "StorageForeignKeyId=%6\nStorageForeignKeySecret=%7\n")
            .arg(key, domesticHost, foreignHost, QLatin1String(kDomesticKeyId), QLatin1String(kDomesticKeySecret),
                 QLatin1String(kForeignKeyId), QLatin1String(kForeignKeySecret));
    return file.write(text.toUtf8()) > 0;
}

class StorageTestServer
{
public:
    StorageTestServer() = default;
    StorageTestServer(const StorageTestServer&) = delete;
    StorageTestServer& operator=(const StorageTestServer&) = delete;
    ~StorageTestServer() { stop(); }

    /// Starts the server with its objects in dataFolder, listening on `ports` free loopback
    /// ports. Returns whether it announced every port; when not, says so as a warning.
    bool start(const QString& dataFolder, int ports = 2)
    {
        QStringList args{QStringLiteral(MORVANE_SOURCE_DIR "/tools/kvs_server.py"), QStringLiteral("--data"),
                         dataFolder};
        for (int i = 0; i < ports; ++i)
            args << QStringLiteral("--port") << QStringLiteral("0");
        // Every request the server answers, in the test's output, when asked for.
        if (qEnvironmentVariableIsSet("MORVANE_STORAGE_VERBOSE"))
            args << QStringLiteral("--verbose");
        args << QStringLiteral("--credential")
             << QStringLiteral("%1:%2").arg(QLatin1String(kDomesticKeyId), QLatin1String(kDomesticKeySecret))
             << QStringLiteral("--credential")
             << QStringLiteral("%1:%2").arg(QLatin1String(kForeignKeyId), QLatin1String(kForeignKeySecret));
        // The server's complaints (a request it could not finish, say) show in the test's output,
        // and an unread pipe can never fill up and stall it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), args);
        if (!m_process.waitForStarted(5000)) {
            qWarning("the reference server did not start: %s", qPrintable(m_process.errorString()));
            return false;
        }
        const QRegularExpression line(QStringLiteral("listening on ([0-9.]+:[0-9]+)"));
        while (m_hosts.size() < ports && m_process.waitForReadyRead(10000)) {
            while (m_hosts.size() < ports && m_process.canReadLine()) {
                const QRegularExpressionMatch m = line.match(QString::fromLatin1(m_process.readLine()));
                if (m.hasMatch())
                    m_hosts << m.captured(1);
            }
        }
        if (m_hosts.size() != ports)
            qWarning("the reference server did not start: %d of %d ports announced", int(m_hosts.size()), ports);
        return m_hosts.size() == ports;
    }

    /// start() with the objects in folder/server, then a deployment file folder/deploy.ini that
    /// names the first port as the domestic host and the last as the foreign one; this process's
    /// MORVANE_DEPLOY names that file. Returns whether both went well.
    bool startDeployed(const QString& folder, int ports = 2)
    {
        m_deployPath = folder + QStringLiteral("/deploy.ini");
        if (!start(folder + QStringLiteral("/server"), ports) ||
            !WriteDeployFile(m_deployPath, host(0), host(ports - 1)))
            return false;
        qputenv("MORVANE_DEPLOY", m_deployPath.toLocal8Bit());
        return true;
    }

    /// The deployment file of startDeployed().
    QString deployPath() const { return m_deployPath; }

    /// Rewrites the deployment file of startDeployed() with other hosts (and vault key).
    bool redeploy(const QString& domesticHost, const QString& foreignHost, const QString& vaultKey = QString()) const
    {
        return WriteDeployFile(m_deployPath, domesticHost, foreignHost, vaultKey);
    }

    /// Points the deployment file of startDeployed() at this server again.
    bool redeploy() const { return redeploy(host(0), host(m_hosts.size() - 1)); }

    /// "127.0.0.1:port" of the index-th listening port.
    QString host(int index) const { return m_hosts.value(index); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QProcess m_process;
    QStringList m_hosts;
    QString m_deployPath;
};

} // namespace testsupport
