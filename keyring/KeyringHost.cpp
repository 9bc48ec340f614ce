#include "keyring/KeyringHost.h"

KeyringHost::~KeyringHost() = default;
