#include "kvs/MetaDataBase.h"

MetaDataBase::MetaDataBase(QObject* parent) : QObject(parent) {}

MetaDataBase::~MetaDataBase() = default;
