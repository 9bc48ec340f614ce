// Unlocks a vault (argv 1) with an e-mail and password (argv 3, 4) and imports a CSV file (argv 2)
// into it; tst_import kills it while it does so.
// Arguments: the vault file, the CSV file. Prints "begin" when the import starts.
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/MRVImport.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

/// Default texts, no language files.
class ChildEnvironment : public MRVDataEnvironment
{
public:
    QString translate(const QString&, const QString& defaultText) override { return defaultText; }
    QString languageFolder() override { return QString(); }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    MRVData store(QString::fromLocal8Bit(argv[1]));
    store.setEnvironment(std::make_shared<ChildEnvironment>());
    if (!store.checkPassword(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])))
        return 3;
    std::printf("begin\n");
    std::fflush(stdout);
    const MRVImportResult result = MRVImport::Run(&store, QString::fromLocal8Bit(argv[2]), QStringLiteral("CSV"));
    std::printf("%s\n", qPrintable(result.toJson()));
    return result.ok() ? 0 : 1;
}
