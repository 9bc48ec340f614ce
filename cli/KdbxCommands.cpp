// morvane-cli import FILE.kdbx and export --format kdbx FILE.

#include "cli/MorvaneCli.h"

#include "common/TerminalInput.h"
#include "crypto/MRVPasswordStrength.h"
#include "vault/MRVExport_KDBX.h"
#include "vault/MRVImport_KDBX.h"

#include <QFileInfo>

namespace {

const char* StrengthWord(int score)
{
    static const char* const words[] = {"very weak", "weak", "fair", "good", "strong"};
    return words[qBound(0, score, 4)];
}

} // namespace

int MorvaneCli::cmdImportKdbx(const QString& path)
{
    KdbxCompositeKey key;
    const bool withKeyFile = m_args.hasValue(QStringLiteral("key-file"));
    if (withKeyFile) {
        const QString keyFile = QFileInfo(m_args.value(QStringLiteral("key-file"))).absoluteFilePath();
        const KdbxError error = key.setKeyFile(keyFile);
        if (error != KdbxError::None)
            return fail(ExitFailed, QStringLiteral("key file %1: %2").arg(keyFile, Kdbx::errorText(error)));
    }
    QString password;
    const int read = readSecret(withKeyFile ? QStringLiteral("Password of the KDBX file (empty: key file only): ")
                                            : QStringLiteral("Password of the KDBX file: "),
                                false, &password);
    if (read != ExitOk)
        return read;
    // With a key file an empty answer means a file without a password, as KeePassXC has it.
    if (!withKeyFile || !password.isEmpty())
        key.setPassword(password);
    password.fill(QLatin1Char('\0'));

    KdbxError kdbxError = KdbxError::None;
    const MRVImportResult result = MRVImport_KDBX::Run(m_vault.get(), path, key, &kdbxError);
    if (kdbxError == KdbxError::WrongKey)
        return fail(ExitWrongPassword, QStringLiteral("%1: wrong password or key file").arg(path));
    if (!result.ok()) {
        const QString reason = kdbxError != KdbxError::None ? Kdbx::errorText(kdbxError)
                                                            : QStringLiteral("the vault could not be written");
        return fail(ExitFailed, QStringLiteral("could not import %1: %2; nothing was imported").arg(path, reason));
    }
    if (m_args.json) {
        QJsonObject skipped;
        for (auto it = result.skipped.begin(); it != result.skipped.end(); ++it)
            skipped.insert(it.key(), it.value());
        printJson(QJsonObject{{QStringLiteral("imported"), result.added},
                              {QStringLiteral("labelsCreated"), result.labelsCreated},
                              {QStringLiteral("skipped"), skipped}});
        return ExitOk;
    }
    m_out << "Imported " << result.added << " records, " << result.labelsCreated << " new labels.\n";
    for (auto it = result.skipped.begin(); it != result.skipped.end(); ++it)
        m_out << "Skipped " << it.value() << ' ' << it.key() << ".\n";
    return ExitOk;
}

int MorvaneCli::cmdExportKdbx(const QString& path)
{
    QString password;
    const int read = readSecret(QStringLiteral("Password for the KDBX file: "), true, &password);
    if (read != ExitOk)
        return read;
    if (password.isEmpty())
        return fail(ExitUsage, QStringLiteral("the KDBX file needs a password"));
    if (!m_args.passwordStdin) {
        const MRVPasswordStrength strength = MRVPasswordStrength::Estimate(password);
        m_err << "Strength: " << StrengthWord(strength.score) << " (about " << int(strength.bits) << " bits)\n";
        m_err.flush();
    }
    KdbxCompositeKey key;
    key.setPassword(password);
    password.fill(QLatin1Char('\0'));
    const MRVExport_KDBX::Result result = MRVExport_KDBX::Export(m_vault.get(), path, key);
    if (!result.ok())
        return fail(ExitFailed, QStringLiteral("could not write %1: %2").arg(path, Kdbx::errorText(result.error)));
    if (m_args.json)
        printJson(QJsonObject{{QStringLiteral("exported"), result.entries}, {QStringLiteral("groups"), result.groups}});
    else
        m_out << "Exported " << result.entries << " records to " << path << ".\n";
    return ExitOk;
}
