#pragma once

/// The exit codes of morvane-cli; the help texts document them.
enum CliExitCode
{
    ExitOk = 0,
    ExitFailed = 1,
    ExitWrongPassword = 2,
    ExitNoVault = 3,
    ExitNotFound = 4,
    ExitAmbiguous = 5,
    ExitDamaged = 6,
    ExitUsage = 64
};
