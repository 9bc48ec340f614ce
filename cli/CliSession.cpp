#include "cli/CliSession.h"

#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"
#include "common/SystemUtils.h"
#include "common/TerminalInput.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <cstdio>

CliSession::CliSession() : m_environment(std::make_shared<CliEnvironment>()), m_out(stdout), m_err(stderr), m_in(stdin)
{
    m_out.setCodec("UTF-8");
    m_err.setCodec("UTF-8");
    m_in.setCodec("UTF-8");
}

CliSession::~CliSession()
{
    m_masterPassword.fill(QLatin1Char('\0'));
}

int CliSession::fail(int code, const QString& message)
{
    m_out.flush();
    m_err << "morvane-cli: " << message << '\n';
    m_err.flush();
    return code;
}

void CliSession::printJson(const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    m_out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

QString CliSession::vaultPath() const
{
    return QFileInfo(m_args.vaultPath.isEmpty() ? MRVData().getDataFilePath() : m_args.vaultPath).absoluteFilePath();
}

bool CliSession::readInputLine(QString* line)
{
    const QString read = m_in.readLine();
    if (read.isNull())
        return false;
    *line = read.endsWith(QLatin1Char('\r')) ? read.chopped(1) : read;
    return true;
}

int CliSession::failDamaged()
{
    const QString copy = m_vault ? m_vault->newestGoodBackup() : QString();
    if (copy.isEmpty())
        return fail(ExitDamaged, QStringLiteral("the vault file is damaged, and the backup folder holds no good copy"));
    return fail(ExitDamaged, QStringLiteral("the vault file is damaged; the newest good copy is %1; put it back with: "
                                            "morvane-cli restore '%1'")
                                 .arg(copy));
}

int CliSession::openVault()
{
    const QString path = vaultPath();
    // What a killed run left beside the vault is finished or rolled back first, but not while
    // the program runs: the files may be those of its own operation in progress. Holding the
    // program's single-instance lock meanwhile also keeps the program from starting.
    // Without the lock's folder the program has not run since the machine started.
    const QString lockFolder = UserRuntimeFolder();
    QLockFile programLock(QDir(lockFolder).filePath(QStringLiteral("XMorvaneClientMutex_2014.lock")));
    programLock.setStaleLockTime(0);
    const bool programStopped = !QFileInfo(lockFolder).isDir() || programLock.tryLock(0);
    if (QFileInfo(QFileInfo(path).absolutePath()).isDir() && programStopped) {
        MRVData tidy(path);
        tidy.setEnvironment(m_environment);
        tidy.prepareDataFolder();
    }
    if (programLock.isLocked())
        programLock.unlock();
    // The driver would create a missing file: look before opening.
    if (!QFileInfo(path).isFile())
        return fail(ExitNoVault, QStringLiteral("no vault at %1").arg(path));
    // The vault's key comes from the master password, so before the unlock only the file's
    // kind can be told: plain databases, empty files and other formats are refused here.
    if (!MRVData::testDataFile(path))
        return fail(ExitNoVault, QStringLiteral("%1 is not a Morvane vault").arg(path));
    m_vault = std::make_unique<MRVData>(path);
    m_vault->setEnvironment(m_environment);

    if (accountEmail().isEmpty())
        return fail(ExitUsage,
                    QStringLiteral("no e-mail address is remembered for %1: give --email ADDRESS").arg(path));
    const int read = readSecret(QStringLiteral("Master password: "), false, &m_masterPassword);
    if (read != ExitOk)
        return read;
    const bool unlocked = m_vault->checkPassword(accountEmail(), m_masterPassword);
    // Damage is told apart from a wrong password, and no command works on a damaged vault: its
    // listings and exports would silently lack records.
    if (m_vault->isDamaged())
        return failDamaged();
    if (!unlocked)
        return fail(ExitWrongPassword, QStringLiteral("wrong e-mail or master password, or not a vault"));
    return ExitOk;
}

QString CliSession::accountEmail()
{
    if (!m_args.email.isEmpty())
        return m_args.email;
    return m_vault->getEmail();
}

int CliSession::readSecret(const QString& prompt, bool confirm, QString* secret)
{
    secret->clear();
    const QString what = prompt.trimmed().chopped(1).toLower();
    if (m_args.passwordStdin) {
        const QString line = m_in.readLine();
        if (line.isNull())
            return fail(ExitUsage, QStringLiteral("standard input ended before the %1").arg(what));
        *secret = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        return ExitOk;
    }
    if (!HasControllingTerminal())
        return fail(ExitUsage, QStringLiteral("no terminal to ask for the %1 on; use --password-stdin").arg(what));
    if (!ReadHiddenLineFromTerminal(prompt, secret))
        return fail(ExitUsage, QStringLiteral("no answer for the %1").arg(what));
    if (confirm) {
        QString again;
        ReadHiddenLineFromTerminal(QStringLiteral("Repeat it: "), &again);
        const bool same = again == *secret;
        again.fill(QLatin1Char('\0'));
        if (!same) {
            secret->fill(QLatin1Char('\0'));
            secret->clear();
            return fail(ExitUsage, QStringLiteral("the two entries differ"));
        }
    }
    return ExitOk;
}
