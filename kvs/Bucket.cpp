#include "kvs/Bucket.h"

Bucket::Bucket(const QString& name, const QString& creationDate, const QString& location)
    : m_name(name), m_creationDate(creationDate), m_location(location)
{
}

Bucket::~Bucket() = default;
