#pragma once

#include "vault/MRVDataEnvironment.h"

/// The vault store's environment in the command-line client: no cursor, and the file dialogs
/// answered with the path given on the command line (or cancelled when there is none). Texts
/// come from the language files beside the executable when they are there; a missing language
/// file only means the default texts.
class CliEnvironment : public MRVDataEnvironment
{
public:
    CliEnvironment();
    ~CliEnvironment() override;

    /// The answer of the next file dialog; empty cancels it. Each answer is used once.
    void setNextFileAnswer(const QString& path) { m_nextAnswer = path; }

    void setBusy(bool busy) override;
    QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString getSaveFileName(const QString& caption, const QString& proposedPath, const QString& filter) override;
    QString translate(const QString& key, const QString& defaultText) override;

private:
    QString takeAnswer();

    QString m_nextAnswer;
};
