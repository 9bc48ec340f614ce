// Imports a CSV file into a vault and is killed by tst_import while it does so.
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
    if (argc != 3)
        return 2;
    MRVData store(QString::fromLocal8Bit(argv[1]));
    store.setEnvironment(std::make_shared<ChildEnvironment>());
    if (!store.openDatabase() || !store.loadFieldKey())
        return 3;
    std::printf("begin\n");
    std::fflush(stdout);
    const MRVImportResult result = MRVImport::Run(&store, QString::fromLocal8Bit(argv[2]), QStringLiteral("CSV"));
    std::printf("%s\n", qPrintable(result.toJson()));
    return result.ok() ? 0 : 1;
}
