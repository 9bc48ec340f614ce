#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "common/BreachCheckSettings.h"
#include "common/PwnedHashFile.h"
#include "common/PwnedRangeClient.h"
#include "vault/HealthReport.h"
#include "vault/MRVData.h"
#include "vault/Record.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli report - which passwords to change

SYNOPSIS
    morvane-cli report [--breaches] [--hash-file PATH] [--json]
    morvane-cli report --accept TITLE|ID
    morvane-cli report --unaccept TITLE|ID

DESCRIPTION
    Rates every hidden field of the records outside the trash with the strength estimate of
    the program's strength bars and lists, worst first, the records with findings:
      breached  a hidden value known from data breaches (only with --breaches)
      reused    a hidden value that other records hold too
      weak      a hidden field rated below "good"
      expired   a field past its expiry date
      old       hidden fields unchanged for more than a year
      no one-time code   a login with a web address but no one-time code field
    Values are compared in memory under a key drawn for this run; nothing is written.

    --breaches        checks the hidden values against breaches. Only the first 5 hexadecimal
                      digits of each value's SHA-1 hash are sent to the range service of the
                      settings (BreachCheckEndpoint, default https://api.pwnedpasswords.com/range/),
                      with padding requested; the match is made on this machine. With a hash list
                      file in the settings (BreachCheckHashFile) nothing is sent at all.
    --hash-file PATH  checks against a downloaded hash list ("SHA1:count" lines sorted by hash)
                      instead of the service; implies --breaches.
    --accept, --unaccept
                      marks a record's findings as known and accepted (kept in the record), or
                      clears the mark. Accepted records are listed apart and not counted.

    The exit status is 0 when no record outside the accepted ones has a finding, 1 when one
    has or when the breach check failed (its reason on standard error; the rest of the report
    is still shown).
)txt";

const char* const kVerdicts[] = {"very weak", "weak", "fair", "good", "strong"};

QString Plural(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

/// The health report of the vault, with the breach check when --breaches asks for it (the range
/// service of the settings, or the hash list file of --hash-file or of the settings), or the
/// acceptance mark of one record set or cleared.
class ReportCommand : public CliCommand
{
public:
    ReportCommand()
        : CliCommand(Rule("report", "hash-file accept unaccept", "", "breaches", 0, 0), "weak, reused, old, breached",
                     kHelp)
    {
    }
    int run(CliSession& session) override;

private:
    /// 0 when no record outside the accepted ones has a finding and the breach check, when
    /// asked for, ran; 1 otherwise.
    static int report(CliSession& session);
    static int markAccepted(CliSession& session, const QString& id, const QString& title, bool accepted);
};

int ReportCommand::run(CliSession& session)
{
    for (const QString& option : {QStringLiteral("accept"), QStringLiteral("unaccept")}) {
        if (!session.args().hasValue(option))
            continue;
        Record record;
        const int found = CliRecords(session).resolve(session.args().value(option), &record);
        if (found != ExitOk)
            return found;
        return markAccepted(session, record.id(), record.title(), option == QLatin1String("accept"));
    }
    return report(session);
}

int ReportCommand::markAccepted(CliSession& session, const QString& id, const QString& title, bool accepted)
{
    if (!HealthRecordSource::SetAccepted(*session.vault(), id, accepted)) {
        session.err() << "report: the mark of \"" << title << "\" could not be saved\n";
        return ExitFailed;
    }
    if (!session.args().json)
        session.out() << "\"" << title << "\" " << (accepted ? "is marked as known and accepted" : "is reported again")
                      << '\n';
    return ExitOk;
}

int ReportCommand::report(CliSession& session)
{
    QVector<HealthRecord> records;
    if (!HealthRecordSource::ReadAll(*session.vault(), &records)) {
        session.err() << "report: the vault cannot be read\n";
        return 1;
    }

    // The breach check: only when asked for; the hashes live until the lookups are done.
    const bool checkBreaches =
        session.args().has(QStringLiteral("breaches")) || session.args().hasValue(QStringLiteral("hash-file"));
    const BreachCheckSettings settings = BreachCheckSettings::Load();
    const QString hashFile = session.args().hasValue(QStringLiteral("hash-file"))
                                 ? session.args().value(QStringLiteral("hash-file"))
                                 : settings.hashFile;
    HealthReport::Options options;
    BreachCheckError breachError = BreachCheckError::None;
    if (checkBreaches) {
        QVector<QByteArray> hashes = HealthReport::BreachHashes(records);
        breachError = hashFile.isEmpty() ? PwnedRangeClient::LookUp(settings.endpoint, hashes, &options.breachCounts)
                                         : PwnedHashFile::LookUpAll(hashFile, hashes, &options.breachCounts);
        for (QByteArray& hash : hashes)
            hash.fill('\0');
    }
    const HealthReport report = HealthReport::Build(records, options);
    for (HealthRecord& record : records) {
        for (HealthField& field : record.fields)
            field.value.fill(QLatin1Char('\0'));
    }

    QJsonObject breach{{QStringLiteral("checked"), checkBreaches && breachError == BreachCheckError::None},
                       {QStringLiteral("source"), !checkBreaches       ? QString()
                                                  : hashFile.isEmpty() ? settings.endpoint
                                                                       : hashFile}};
    if (breachError != BreachCheckError::None)
        breach.insert(QStringLiteral("error"), BreachCheckErrorText(breachError));
    if (session.args().json) {
        QJsonObject object = report.toJson();
        object.insert(QStringLiteral("breachCheck"), breach);
        session.out() << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    } else {
        int flagged = 0;
        bool acceptedShown = false;
        for (const HealthRow& row : report.rows) {
            if (row.accepted && !acceptedShown) {
                session.out() << "\nKnown and accepted (not counted):\n";
                acceptedShown = true;
            }
            flagged += row.accepted ? 0 : 1;
            session.out() << row.title << "  [ID " << row.id << "]\n";
            if (row.findings & HealthRow::Breached)
                session.out() << "    breached: " << row.breachedFields.join(QStringLiteral(", ")) << " seen "
                              << row.breachCount << " times in breaches\n";
            if (row.findings & HealthRow::Reused)
                session.out() << "    reused: a hidden value that "
                              << Plural(row.reusedRecords, "other record", "other records") << " hold too\n";
            if (row.findings & HealthRow::Weak)
                session.out() << "    weak: " << row.weakestField << " is "
                              << QLatin1String(kVerdicts[qBound(0, row.weakestScore, 4)]) << '\n';
            if (row.findings & HealthRow::Expired)
                session.out() << "    expired: " << row.expiredFields.join(QStringLiteral(", ")) << '\n';
            if (row.findings & HealthRow::Old)
                session.out() << "    old: unchanged for " << row.ageDays << " days\n";
            if (row.findings & HealthRow::NoOneTimeCode)
                session.out() << "    no one-time code for its web address\n";
        }
        if (!report.rows.isEmpty())
            session.out() << '\n';
        session.out() << Plural(flagged, "record needs", "records need") << " attention, of "
                      << Plural(report.recordsChecked, "record", "records") << " ("
                      << Plural(report.fieldsRated, "hidden field", "hidden fields") << " rated).\n";
        if (!checkBreaches)
            session.out() << "Breach check: not run (give --breaches).\n";
        else if (breachError == BreachCheckError::None)
            session.out() << "Breach check: done against " << breach.value(QStringLiteral("source")).toString()
                          << ".\n";
    }
    if (breachError != BreachCheckError::None)
        session.err() << "report: breach check: " << BreachCheckErrorText(breachError) << '\n';
    return report.anyFlagged() || breachError != BreachCheckError::None ? 1 : 0;
}

const CliCommand::Registration kRegistration(145, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<ReportCommand>();
});

} // namespace
