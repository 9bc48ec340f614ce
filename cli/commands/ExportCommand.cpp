#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "cli/KdbxTransfer.h"
#include "vault/KeePassXcCsv.h"
#include "vault/MRVData.h"

#include <QFileInfo>

using CliValues::FileFormat;

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli export - export every record

SYNOPSIS
    morvane-cli export [--format kdbx|csv|mrve|keepassxc] FILE

DESCRIPTION
    Writes every record as an encrypted KeePass database (KDBX 4: Argon2id with 64 MiB and
    2 passes, ChaCha20), which KeePassXC and its kin open, or decrypted as a CSV file or as
    the program's own MRVE file, which import reads back. The format comes from --format,
    else from the file's suffix. The file is readable by its owner only and replaces an
    existing file in one step.

    For KDBX the file's own password is asked after the master password (twice on a
    terminal, with its strength shown; the next line of standard input with
    --password-stdin). The first label of a record becomes its group, further labels tags,
    the star the tag "Favorite"; trashed records go to the recycle bin.

    --format keepassxc writes CSV in KeePassXC's column layout (Group, Title, Username,
    Password, URL, Notes, TOTP, ...), which KeePassXC's CSV import maps by itself: per record
    the first label, user name, password and web address, the notes and the one-time code as
    an otpauth:// address; further fields are left out.

    CSV and MRVE files hold every secret in clear: encrypt them or delete them. KDBX is the
    encrypted choice.

EXAMPLES
    morvane-cli export --format kdbx ~/vault.kdbx
    morvane-cli --password-stdin export --format csv /tmp/v.csv < pass.txt &&
        gpg -c /tmp/v.csv && shred -u /tmp/v.csv
)txt";

bool IsKeePassXc(const CliArguments& args)
{
    return args.value(QStringLiteral("format")).compare(QLatin1String("keepassxc"), Qt::CaseInsensitive) == 0;
}

class ExportCommand : public CliCommand
{
public:
    ExportCommand()
        : CliCommand(Rule("export", "format", "", "", 1, 1), "export as KDBX (encrypted), CSV or MRVE", kHelp)
    {
    }
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int ExportCommand::check(CliSession& session)
{
    if (!IsKeePassXc(session.args()) && FileFormat(session.args(), session.args().positional.value(0)).isEmpty())
        return session.fail(
            ExitUsage, QStringLiteral("export: give --format kdbx, --format csv, --format mrve or --format keepassxc"));
    return ExitOk;
}

int ExportCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    const QString path = QFileInfo(args.positional.value(0)).absoluteFilePath();
    const QString format = FileFormat(args, path);
    if (format == QLatin1String("KDBX"))
        return KdbxTransfer::Export(session, path);
    const bool ok = IsKeePassXc(args)                ? KeePassXcCsv::Write(session.vault(), path)
                    : format == QLatin1String("CSV") ? session.vault()->exportCSV(path)
                                                     : session.vault()->exportMRVE(path);
    if (!ok)
        return session.fail(ExitFailed, QStringLiteral("could not write %1").arg(path));
    out << "Exported to " << path << ".\n";
    session.err() << "warning: " << path
                  << " holds every secret in clear; --format kdbx writes an encrypted file instead\n";
    session.err().flush();
    return ExitOk;
}

const CliCommand::Registration kRegistration(90, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<ExportCommand>();
});

} // namespace
