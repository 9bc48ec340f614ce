#pragma once

#include "cli/CliArguments.h"
#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTextStream>
#include <memory>

class CliEnvironment;

/// The command-line client: parses the command line, unlocks the vault and runs one command.
/// Output goes to standard output, every error as one line to standard error, and run()
/// returns the process exit code.
class MorvaneCli
{
public:
    /// Exit codes; the help texts document them.
    enum ExitCode
    {
        ExitOk = 0,
        ExitFailed = 1,
        ExitWrongPassword = 2,
        ExitNoVault = 3,
        ExitNotFound = 4,
        ExitAmbiguous = 5,
        ExitDamaged = 6,
        ExitUsage = 64
    };

    MorvaneCli();
    virtual ~MorvaneCli();
    MorvaneCli(const MorvaneCli&) = delete;
    MorvaneCli& operator=(const MorvaneCli&) = delete;

    /// Runs the command line args (without the program name); the exit code.
    int run(const QStringList& args);

private:
    /// One record of the vault as the commands see it.
    struct Record
    {
        QString id;
        QString title;
        bool deleted = false;
        bool star = false;
        QStringList labelIds;
        qint64 timeStamp = 0;
        QJsonObject object; ///< the whole record as the store lists it
        QJsonArray fields;  ///< the field entries
        QJsonArray notes;   ///< the note entries
    };
    using Label = QPair<QString, QString>; ///< id, name

    int fail(int code, const QString& message);
    int runCommand();
    int openVault();
    /// The account's e-mail address: --email, else the address the vault remembers.
    QString accountEmail();
    /// Reads a secret: a line of standard input with --password-stdin, else from the terminal
    /// without echo (asked twice when confirm). Returns an exit code.
    int readSecret(const QString& prompt, bool confirm, QString* secret);

    /// Every record, sorted as the program sorts them; withFields false leaves the field
    /// entries and notes empty and decrypts nothing.
    QList<Record> loadRecords(bool withFields);
    static Record recordFromObject(const QJsonObject& object);
    static Record recordFromRow(const MRVData::RecordRow& row);
    static void sortRecords(QList<Record>* records);
    /// The record named by key (ID or title) with its fields; an exit code on failure.
    int resolveRecord(const QString& key, Record* record);
    QList<Label> loadLabels();
    /// The record named by key (ID or title); an exit code with its message on failure.
    int findRecord(const QList<Record>& records, const QString& key, int* index);
    /// The id of the label named name, or empty text.
    static QString findLabelId(const QList<Label>& labels, const QString& name);
    static QString labelNames(const Record& record, const QList<Label>& labels, QStringList* names = nullptr);
    static bool isHidden(const QJsonObject& field);
    static QString noteText(const Record& record);

    int printRecordList(const QList<Record>& records, const QList<Label>& labels);
    int applyChanges(Record* record, bool isNew);
    bool saveRecord(const Record& record, bool isNew, QString* newId);
    int generatedPassword(const QString& lengthText, QString* password);

    int cmdLs();
    int cmdSearch();
    int cmdShow();
    int cmdAdd();
    int cmdEdit();
    int cmdRm();
    int cmdLabels();
    int cmdGenerate();
    int cmdExport();
    int cmdImport();
    int cmdBackup();
    int cmdPasswd();
    int cmdSync();
    int cmdInfo();
    int cmdRestore();
    /// Fails with ExitDamaged and the newest good copy in the backup folder, if any.
    int failDamaged();

    void printJson(const QJsonValue& value);

    CliArguments m_args;
    std::shared_ptr<CliEnvironment> m_environment;
    std::unique_ptr<MRVData> m_vault;
    QTextStream m_out;
    QTextStream m_err;
    QTextStream m_in;
    QString m_masterPassword;
};
