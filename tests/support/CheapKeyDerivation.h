#pragma once

#include "crypto/MRVKeyDerivation.h"

namespace testsupport {

/// Makes every master-password derivation of the test process cheap (Argon2id with 64 KiB and
/// one pass), so that tests that create and unlock many vaults run in milliseconds. The real
/// parameters are exercised by tst_vault's fixture test.
inline void UseCheapKeyDerivation()
{
    MRVKeyDerivation::setCostForTesting(MRVKeyDerivation::Cost{64, 1, 1});
}

} // namespace testsupport
