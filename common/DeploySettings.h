#pragma once

#include <QString>

/// The settings of the build, read from "morvane.ini" beside the executable or from the file
/// named by the environment variable MORVANE_DEPLOY. The file is read on every call to
/// Load(), so a replaced file takes effect at once.
struct DeploySettings
{
    QString webAddress; ///< product web address, ending in "/", may be empty
    QString vaultKey;   ///< key every vault file is encrypted with
    QString verifyCodeText;
    QString objectSalt;   ///< salt of the cloud object names
    QString domesticHost; ///< storage endpoint "host[:port]" of the domestic kind
    QString foreignHost;
    QString domesticKeyId;
    QString domesticKeySecret;
    QString foreignKeyId;
    QString foreignKeySecret;
    // Installation defaults of the storage settings (see StorageSettings); may all be empty.
    QString storageDialect;
    QString storageEndpoint;
    QString storageRegion;
    QString storageBucket;
    QString storageForeignBucket;
    QString storageVirtualHost;

    /// Whether the vault key and the verify text are both set. Without them no vault may be
    /// created or opened: the installation is broken.
    bool isComplete() const;

    /// Path of the file Load() reads.
    static QString FilePath();
    static DeploySettings Load();
};
