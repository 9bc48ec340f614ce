#include "cli/CliReport.h"

#include "cli/CliArguments.h"
#include "common/BreachCheckSettings.h"
#include "common/PwnedHashFile.h"
#include "common/PwnedRangeClient.h"
#include "crypto/MRVPasswordStrength.h"
#include "vault/HealthReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const kVerdicts[] = {"very weak", "weak", "fair", "good", "strong"};

QString Plural(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

CliReport::CliReport(MRVData& vault, const CliArguments& args, QTextStream& out, QTextStream& err)
    : m_vault(vault), m_args(args), m_out(out), m_err(err)
{
}

CliReport::~CliReport() = default;

int CliReport::markAccepted(const QString& id, const QString& title, bool accepted)
{
    if (!HealthRecordSource::SetAccepted(m_vault, id, accepted)) {
        m_err << "report: the mark of \"" << title << "\" could not be saved\n";
        return 1;
    }
    if (!m_args.json)
        m_out << "\"" << title << "\" " << (accepted ? "is marked as known and accepted" : "is reported again") << '\n';
    return 0;
}

int CliReport::run()
{
    QVector<HealthRecord> records;
    if (!HealthRecordSource::ReadAll(m_vault, &records)) {
        m_err << "report: the vault cannot be read\n";
        return 1;
    }

    // The breach check: only when asked for; the hashes live until the lookups are done.
    const bool checkBreaches = m_args.has(QStringLiteral("breaches")) || m_args.hasValue(QStringLiteral("hash-file"));
    const BreachCheckSettings settings = BreachCheckSettings::Load();
    const QString hashFile =
        m_args.hasValue(QStringLiteral("hash-file")) ? m_args.value(QStringLiteral("hash-file")) : settings.hashFile;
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
    if (m_args.json) {
        QJsonObject object = report.toJson();
        object.insert(QStringLiteral("breachCheck"), breach);
        m_out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    } else {
        int flagged = 0;
        bool acceptedShown = false;
        for (const HealthRow& row : report.rows) {
            if (row.accepted && !acceptedShown) {
                m_out << "\nKnown and accepted (not counted):\n";
                acceptedShown = true;
            }
            flagged += row.accepted ? 0 : 1;
            m_out << row.title << "  [ID " << row.id << "]\n";
            if (row.findings & HealthRow::Breached)
                m_out << "    breached: " << row.breachedFields.join(QStringLiteral(", ")) << " seen "
                      << row.breachCount << " times in breaches\n";
            if (row.findings & HealthRow::Reused)
                m_out << "    reused: a hidden value that "
                      << Plural(row.reusedRecords, "other record", "other records") << " hold too\n";
            if (row.findings & HealthRow::Weak)
                m_out << "    weak: " << row.weakestField << " is "
                      << QLatin1String(kVerdicts[qBound(0, row.weakestScore, 4)]) << '\n';
            if (row.findings & HealthRow::Expired)
                m_out << "    expired: " << row.expiredFields.join(QStringLiteral(", ")) << '\n';
            if (row.findings & HealthRow::Old)
                m_out << "    old: unchanged for " << row.ageDays << " days\n";
            if (row.findings & HealthRow::NoOneTimeCode)
                m_out << "    no one-time code for its web address\n";
        }
        if (!report.rows.isEmpty())
            m_out << '\n';
        m_out << Plural(flagged, "record needs", "records need") << " attention, of "
              << Plural(report.recordsChecked, "record", "records") << " ("
              << Plural(report.fieldsRated, "hidden field", "hidden fields") << " rated).\n";
        if (!checkBreaches)
            m_out << "Breach check: not run (give --breaches).\n";
        else if (breachError == BreachCheckError::None)
            m_out << "Breach check: done against " << breach.value(QStringLiteral("source")).toString() << ".\n";
    }
    if (breachError != BreachCheckError::None)
        m_err << "report: breach check: " << BreachCheckErrorText(breachError) << '\n';
    return report.anyFlagged() || breachError != BreachCheckError::None ? 1 : 0;
}
