#include "kvs/BucketObject.h"

BucketObject::BucketObject() = default;

BucketObject::~BucketObject() = default;
