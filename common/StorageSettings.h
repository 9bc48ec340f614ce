#pragma once

#include <QString>

/// Where the vault is synchronised: the storage dialect, endpoint, region, buckets and
/// credentials. The installation's defaults come from the deployment settings (morvane.ini,
/// [deploy]); the user's own values live in the user's settings file
/// (~/.config/Zentrik/Morvane.conf, group [Storage]), which is kept readable by its owner only
/// because it holds the secret key. A value the user left empty falls back to the default.
struct StorageSettings
{
    static const QString kDialectKvs; ///< "kvs"
    static const QString kDialectS3;  ///< "s3"

    QString dialect;  ///< "kvs" (default) or "s3"
    QString endpoint; ///< "https://host[:port]", "http://host[:port]" or "host[:port]"; empty: the deployment's hosts
    QString region;   ///< s3 signing region, "us-east-1" unless set
    QString bucket;   ///< bucket of the domestic kind ("morvane" unless set)
    QString foreignBucket; ///< bucket of the foreign kind ("morvane-hk" unless set)
    QString accessKeyId;   ///< empty: the deployment's pair of the kind
    QString secretKey;
    bool virtualHost = false; ///< s3 addressing "bucket.host/key" instead of "host/bucket/key"

    bool isS3() const { return dialect == kDialectS3; }

    /// The settings in force: the user's values over the installation's defaults.
    static StorageSettings Load();
    /// Only the installation's defaults.
    static StorageSettings Defaults();
    /// Only the values the user has stored (empty texts where none).
    static StorageSettings LoadUser();
    /// Stores these values as the user's own, in a file readable by its owner only.
    /// Returns false when the file could not be written.
    bool SaveUser() const;
    /// Removes the user's values, so the installation's defaults apply again.
    static void ClearUser();
    /// The user's settings file.
    static QString UserFilePath();
};
