// The KDBX side of morvane-cli import and export.

#include "cli/KdbxTransfer.h"

#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "crypto/MRVPasswordStrength.h"
#include "vault/MRVExport_KDBX.h"
#include "vault/MRVImport_KDBX.h"

#include <QFileInfo>
#include <QJsonObject>

namespace {

const char* StrengthWord(int score)
{
    static const char* const words[] = {"very weak", "weak", "fair", "good", "strong"};
    return words[qBound(0, score, 4)];
}

} // namespace

namespace KdbxTransfer {

int Import(CliSession& session, const QString& path)
{
    KdbxCompositeKey key;
    const bool withKeyFile = session.args().hasValue(QStringLiteral("key-file"));
    if (withKeyFile) {
        const QString keyFile = QFileInfo(session.args().value(QStringLiteral("key-file"))).absoluteFilePath();
        const KdbxError error = key.setKeyFile(keyFile);
        if (error != KdbxError::None)
            return session.fail(ExitFailed, QStringLiteral("key file %1: %2").arg(keyFile, Kdbx::errorText(error)));
    }
    QString password;
    const int read =
        session.readSecret(withKeyFile ? QStringLiteral("Password of the KDBX file (empty: key file only): ")
                                       : QStringLiteral("Password of the KDBX file: "),
                           false, &password);
    if (read != ExitOk)
        return read;
    // With a key file an empty answer means a file without a password, as KeePassXC has it.
    if (!withKeyFile || !password.isEmpty())
        key.setPassword(password);
    password.fill(QLatin1Char('\0'));

    KdbxError kdbxError = KdbxError::None;
    const MRVImportResult result = MRVImport_KDBX::Run(session.vault(), path, key, &kdbxError);
    if (kdbxError == KdbxError::WrongKey)
        return session.fail(ExitWrongPassword, QStringLiteral("%1: wrong password or key file").arg(path));
    if (!result.ok()) {
        const QString reason = kdbxError != KdbxError::None ? Kdbx::errorText(kdbxError)
                                                            : QStringLiteral("the vault could not be written");
        return session.fail(ExitFailed,
                            QStringLiteral("could not import %1: %2; nothing was imported").arg(path, reason));
    }
    if (session.args().json) {
        QJsonObject skipped;
        for (auto it = result.skipped.begin(); it != result.skipped.end(); ++it)
            skipped.insert(it.key(), it.value());
        session.printJson(QJsonObject{{QStringLiteral("imported"), result.added},
                                      {QStringLiteral("labelsCreated"), result.labelsCreated},
                                      {QStringLiteral("skipped"), skipped}});
        return ExitOk;
    }
    session.out() << "Imported " << result.added << " records, " << result.labelsCreated << " new labels.\n";
    for (auto it = result.skipped.begin(); it != result.skipped.end(); ++it)
        session.out() << "Skipped " << it.value() << ' ' << it.key() << ".\n";
    return ExitOk;
}

int Export(CliSession& session, const QString& path)
{
    QString password;
    const int read = session.readSecret(QStringLiteral("Password for the KDBX file: "), true, &password);
    if (read != ExitOk)
        return read;
    if (password.isEmpty())
        return session.fail(ExitUsage, QStringLiteral("the KDBX file needs a password"));
    if (!session.args().passwordStdin) {
        const MRVPasswordStrength strength = MRVPasswordStrength::Estimate(password);
        session.err() << "Strength: " << StrengthWord(strength.score) << " (about " << int(strength.bits) << " bits)\n";
        session.err().flush();
    }
    KdbxCompositeKey key;
    key.setPassword(password);
    password.fill(QLatin1Char('\0'));
    const MRVExport_KDBX::Result result = MRVExport_KDBX::Export(session.vault(), path, key);
    if (!result.ok())
        return session.fail(ExitFailed,
                            QStringLiteral("could not write %1: %2").arg(path, Kdbx::errorText(result.error)));
    if (session.args().json)
        session.printJson(
            QJsonObject{{QStringLiteral("exported"), result.entries}, {QStringLiteral("groups"), result.groups}});
    else
        session.out() << "Exported " << result.entries << " records to " << path << ".\n";
    return ExitOk;
}

} // namespace KdbxTransfer
