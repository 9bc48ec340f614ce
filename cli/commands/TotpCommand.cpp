#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecordEditor.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "common/TerminalInput.h"
#include "crypto/OneTimeCode.h"
#include "vault/OtpAuthUri.h"
#include "vault/Record.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>

#include <unistd.h>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli totp - print a record's one-time code, or set one up

SYNOPSIS
    morvane-cli totp TITLE|ID
    morvane-cli totp TITLE|ID --setup

DESCRIPTION
    Prints the current time-based one-time code (TOTP) of a record, with a line end. With
    --json: {"code": ..., "secondsLeft": ..., "period": ...}.

    --setup reads an otpauth://totp/ address or a Base32 secret from standard input (one
    line; with --password-stdin the line after the master password; on a terminal it is asked
    without echo) and stores it as the record's one-time code, replacing the one it had. The
    secret is never taken from the command line, where other users could see it.

OPTIONS
    --setup   read a code's address or secret and store it in the record

EXAMPLES
    morvane-cli totp GitHub
    printf '%s\n%s\n' "$MASTER" 'otpauth://totp/GitHub:me?secret=JBSWY3DPEHPK3PXP' |
        morvane-cli --password-stdin totp GitHub --setup
)txt";

class TotpCommand : public CliCommand
{
public:
    TotpCommand() : CliCommand(Rule("totp", "", "", "setup", 1, 1), "print or set up a one-time code", kHelp) {}
    int run(CliSession& session) override;

private:
    int setup(CliSession& session, Record* record);
};

/// The index of the record's one-time-code field: its first field of the code kind, else the
/// first field named as other managers name theirs; -1 when there is none.
int CodeField(const Record& record)
{
    int named = -1;
    for (int i = 0; i < record.fields().size(); ++i) {
        const Field& field = record.fields().at(i);
        if (field.kind() == FieldKind::Totp)
            return i;
        if (named < 0 && OtpAuthUri::IsOtpFieldName(field.name()))
            named = i;
    }
    return named;
}

int TotpCommand::run(CliSession& session)
{
    CliRecords records(session);
    Record record;
    const int found = records.resolve(session.args().positional.value(0), &record);
    if (found != ExitOk)
        return found;
    if (session.args().has(QStringLiteral("setup")))
        return setup(session, &record);

    const int index = CodeField(record);
    if (index < 0)
        return session.fail(ExitNotFound, QStringLiteral("record \"%1\" has no one-time code").arg(record.title()));
    OtpAuthUri::Error error = OtpAuthUri::Error::None;
    const OtpAuthUri uri = OtpAuthUri::Parse(record.fields().at(index).value(), &error);
    if (!uri.isValid())
        return session.fail(ExitFailed, QStringLiteral("the one-time code of \"%1\" cannot be made: %2")
                                            .arg(record.title(), OtpAuthUri::ErrorText(error)));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString code = OneTimeCode::Totp(uri.parameters, now);
    if (session.args().json)
        session.printJson(QJsonObject{{QStringLiteral("code"), code},
                                      {QStringLiteral("secondsLeft"), OneTimeCode::SecondsLeft(uri.parameters, now)},
                                      {QStringLiteral("period"), uri.parameters.period}});
    else
        session.out() << code << '\n';
    return ExitOk;
}

int TotpCommand::setup(CliSession& session, Record* record)
{
    QString text;
    // A terminal asks without echo; a pipe without --password-stdin gives its first line.
    if (session.args().passwordStdin || isatty(STDIN_FILENO)) {
        const int read = session.readSecret(QStringLiteral("One-time code address or secret: "), false, &text);
        if (read != ExitOk)
            return read;
    } else {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return session.fail(ExitUsage, QStringLiteral("cannot read standard input"));
        text = QString::fromUtf8(in.readLine(64 * 1024)).trimmed();
    }
    OtpAuthUri::Error error = OtpAuthUri::Error::None;
    OtpAuthUri uri = OtpAuthUri::Parse(text, &error);
    if (!uri.isValid()) {
        text.fill(QLatin1Char('\0'));
        return session.fail(ExitUsage, QStringLiteral("nothing saved: %1").arg(OtpAuthUri::ErrorText(error)));
    }
    // An address is kept as written; a bare secret becomes one named after the record.
    QString value = text.trimmed();
    if (!value.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
        uri.issuer = record->title();
        value = uri.toString();
    }
    text.fill(QLatin1Char('\0'));
    const int index = CodeField(*record);
    if (index >= 0) {
        record->fields()[index].setKind(FieldKind::Totp);
        record->fields()[index].setValue(value);
    } else {
        record->fields().append(Field(QStringLiteral("TOTP"), FieldKind::Totp, value));
    }
    QString unused;
    if (!CliRecordEditor(session).save(*record, false, &unused))
        return session.fail(ExitFailed, QStringLiteral("could not save the record"));
    session.out() << "One-time code set up for \"" << record->title() << "\".\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(35, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<TotpCommand>();
});

} // namespace
