#pragma once

#include "kvs/KVSExport.h"

#include <QObject>

/// The type the virtual metadata operations of CloudDriveBase take. It holds nothing itself.
class KVS_EXPORT MetaDataBase : public QObject
{
public:
    explicit MetaDataBase(QObject* parent = nullptr);
    virtual ~MetaDataBase();
};
