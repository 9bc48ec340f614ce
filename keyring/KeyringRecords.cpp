#include "keyring/KeyringRecords.h"

KeyringRecords::~KeyringRecords() = default;
