#pragma once

#include "kvs/KVSExport.h"

#include <QString>

/// One entry of a bucket listing.
class KVS_EXPORT Bucket
{
public:
    Bucket(const QString& name, const QString& creationDate, const QString& location);
    virtual ~Bucket();
    Bucket(const Bucket&) = default;
    Bucket& operator=(const Bucket&) = default;

    QString getName() const { return m_name; }
    QString getCreationDate() const { return m_creationDate; }
    QString getLocation() const { return m_location; }

private:
    QString m_name;
    QString m_creationDate;
    QString m_location;
};
