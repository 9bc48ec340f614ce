#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "cli/PassphraseGenerator.h"
#include "crypto/MRVPassword.h"

#include <QJsonObject>

using CliValues::ParseCount;

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli generate - make a random password or passphrase

SYNOPSIS
    morvane-cli generate [--length N] [--no-upper] [--no-lower] [--no-special] [--no-digits]
    morvane-cli generate --passphrase N [--separator TEXT]

DESCRIPTION
    Prints a new random password of the program's generator, or a passphrase of N words
    drawn from /usr/share/dict/words (Debian package wamerican; words of 3 to 9 lower-case
    letters). Needs no vault and no master password.

OPTIONS
    --length N        the password's length (default 16; the generator makes 6 to 26)
    --no-upper, --no-lower, --no-special, --no-digits
                      leave a class of characters out
    --passphrase N    a passphrase of N words (1 to 64)
    --separator TEXT  between the words of a passphrase (default "-")

EXAMPLES
    morvane-cli generate --length 20 --no-special
    morvane-cli generate --passphrase 5
)txt";

class GenerateCommand : public CliCommand
{
public:
    GenerateCommand()
        : CliCommand(
              Rule("generate", "length passphrase separator", "", "no-upper no-lower no-special no-digits", 0, 0),
              "make a password or passphrase", kHelp)
    {
    }
    bool needsVault() const override { return false; }
    int run(CliSession& session) override;
};

int GenerateCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    QString secret;
    if (args.hasValue(QStringLiteral("passphrase"))) {
        int words = 0;
        if (!ParseCount(args.value(QStringLiteral("passphrase")), 1, 64, &words))
            return session.fail(ExitUsage, QStringLiteral("--passphrase takes a number of words from 1 to 64"));
        if (args.hasValue(QStringLiteral("length")))
            return session.fail(ExitUsage, QStringLiteral("--length and --passphrase together"));
        PassphraseGenerator generator;
        if (!generator.load())
            return session.fail(ExitFailed, QStringLiteral("no word list at %1 (Debian package wamerican)")
                                                .arg(QLatin1String(PassphraseGenerator::kDefaultWordList)));
        const QString separator =
            args.hasValue(QStringLiteral("separator")) ? args.value(QStringLiteral("separator")) : "-";
        secret = generator.generate(words, separator);
    } else {
        int length = 16;
        if (args.hasValue(QStringLiteral("length")) &&
            !ParseCount(args.value(QStringLiteral("length")), 1, 1000, &length))
            return session.fail(ExitUsage, QStringLiteral("--length takes a number"));
        const bool upper = !args.has(QStringLiteral("no-upper"));
        const bool lower = !args.has(QStringLiteral("no-lower"));
        const bool special = !args.has(QStringLiteral("no-special"));
        const bool digits = !args.has(QStringLiteral("no-digits"));
        if (!upper && !lower && !special && !digits)
            return session.fail(ExitUsage, QStringLiteral("every character class is left out"));
        secret = MRVPassword::Instance()->GenerateRandomPassword(length, upper, lower, special, digits);
        if (secret.size() != length)
            session.err() << "morvane-cli: note: the generator made " << secret.size() << " characters, not " << length
                          << '\n';
    }
    if (args.json)
        session.printJson(QJsonObject{{QStringLiteral("password"), secret}});
    else
        out << secret << '\n';
    return ExitOk;
}

const CliCommand::Registration kRegistration(80, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<GenerateCommand>();
});

} // namespace
