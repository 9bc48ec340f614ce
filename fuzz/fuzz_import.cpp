// A whole import, CSV or MRVE (FUZZ_IMPORT_TYPE), of the input as a file into a vault store
// that lives for the whole run. Every outcome must be a result: a failed import changes
// nothing, a successful one adds what it counts.

#include "common/DeploySettings.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/vault/VaultTestEnvironment.h"
#include "vault/MRVData.h"
#include "vault/MRVImport.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Vault
{
    QTemporaryDir dir{VaultTestFolderTemplate()};
    std::shared_ptr<VaultTestEnvironment> env = std::make_shared<VaultTestEnvironment>();
    std::unique_ptr<MRVData> store;
    int imports = 0;

    Vault()
    {
        fuzzsupport::App();
        // The key derivation is not what this target reads; cheap parameters keep start-up short.
        testsupport::UseCheapKeyDerivation();
        if (!DeploySettings::Load().isComplete())
            fuzzsupport::Fail("no deployment settings (run through tests/run-isolated.sh)");
        env->samplesFolder = QStringLiteral(MORVANE_TEST_DATA "/vault/");
        env->texts.insert(QStringLiteral("SampleLabelType"), QStringLiteral("Web;Bank"));
        store = std::make_unique<MRVData>(dir.filePath(QStringLiteral("Data.mrvd")));
        store->setEnvironment(env);
        if (!store->createNewMRVData(QStringLiteral("fuzz@example.org"), QString(), QStringLiteral("fuzz-password")))
            fuzzsupport::Fail("the vault could not be created");
    }

    int count(const char* sql)
    {
        QSqlQuery query(store->getDatabase());
        if (!query.exec(QString::fromLatin1(sql)) || !query.next())
            fuzzsupport::Fail("the vault cannot be read");
        return query.value(0).toInt();
    }
};

Vault* g_vault = nullptr;

Vault* TheVault()
{
    if (!g_vault) {
        g_vault = new Vault;
        fuzzsupport::AtExit([] {
            delete g_vault;
            g_vault = nullptr;
        });
    }
    return g_vault;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vault* vault = TheVault();
    const QString path = vault->dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fuzzsupport::Fail("the input file cannot be written");
    file.write(fuzzsupport::Bytes(data, size));
    file.close();

    const int recordsBefore = vault->count("SELECT COUNT(*) FROM tb_password");
    const int labelsBefore = vault->count("SELECT COUNT(*) FROM tb_labels");
    const MRVImportResult result = MRVImport::Run(vault->store.get(), path, QStringLiteral(FUZZ_IMPORT_TYPE));
    const int recordsAfter = vault->count("SELECT COUNT(*) FROM tb_password");
    const int labelsAfter = vault->count("SELECT COUNT(*) FROM tb_labels");
    if (!result.ok() && (recordsAfter != recordsBefore || labelsAfter != labelsBefore))
        fuzzsupport::Fail("a failed import changed the vault");
    if (result.ok() &&
        (recordsAfter != recordsBefore + result.added || labelsAfter != labelsBefore + result.labelsCreated))
        fuzzsupport::Fail("the counts of added records or labels are wrong");
    // Keep the vault small so that every run costs about the same.
    if (recordsAfter > 2000 || labelsAfter > 500) {
        QSqlQuery query(vault->store->getDatabase());
        query.exec(QStringLiteral("DELETE FROM tb_password"));
        query.exec(QStringLiteral("DELETE FROM tb_labels"));
    }
    return 0;
}
