#pragma once

#include "vault/MRVDataEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QQueue>
#include <QString>
#include <QStringList>

/// The store's environment for tests: texts from a table, samples from a chosen folder and
/// file dialogs answered from a queue of prepared answers (an empty answer is a cancel).
class VaultTestEnvironment : public MRVDataEnvironment
{
public:
    QHash<QString, QString> texts;
    QString samplesFolder;
    QQueue<QString> answers;
    QStringList dialogCalls; ///< "open|caption|folder|filter" or "save|caption|proposed|filter"
    int busyDepth = 0;
    int busyCount = 0;

    void setBusy(bool busy) override
    {
        busyDepth += busy ? 1 : -1;
        if (busy)
            ++busyCount;
    }
    QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        dialogCalls << QStringList{QStringLiteral("open"), caption, folder, filter}.join(QLatin1Char('|'));
        return answers.isEmpty() ? QString() : answers.dequeue();
    }
    QString getSaveFileName(const QString& caption, const QString& proposedPath, const QString& filter) override
    {
        dialogCalls << QStringList{QStringLiteral("save"), caption, proposedPath, filter}.join(QLatin1Char('|'));
        return answers.isEmpty() ? QString() : answers.dequeue();
    }
    QString translate(const QString& key, const QString& defaultText) override { return texts.value(key, defaultText); }
    QString languageFolder() override { return samplesFolder; }

    /// Failure injection for the file steps: a failing copy leaves a partial file behind, as an
    /// interrupted copy would.
    bool failCopy = false;
    bool failReplace = false;
    bool copyFile(const QString& from, const QString& to) override
    {
        if (!failCopy)
            return MRVDataEnvironment::copyFile(from, to);
        QFile partial(to);
        if (partial.open(QIODevice::WriteOnly))
            partial.write(QByteArray(100, 'p'));
        return false;
    }
    bool replaceFile(const QString& from, const QString& to) override
    {
        return !failReplace && MRVDataEnvironment::replaceFile(from, to);
    }
};

/// Where tests put their vaults: a memory file system when there is one, since every SQLite
/// commit waits for the disk, else the system's temporary folder.
inline QString VaultTestFolderTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        return QStringLiteral("/dev/shm/morvane-vault-test-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/morvane-vault-test-XXXXXX");
}
