#pragma once

// The program's start as a page test needs it, in one language.

#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "shell/ProgramSetup.h"

#include <QCoreApplication>
#include <QString>
#include <QTest>

namespace testsupport {

/// The language a page test runs in: MORVANE_PAGE_LANGUAGE, English when unset.
inline QString PageLanguage()
{
    return qEnvironmentVariable("MORVANE_PAGE_LANGUAGE", QStringLiteral("en"));
}

/// Starts the program's services with code as the command line's language and the pages of
/// ui.data, and checks the language took. The caller ends when this failed.
inline void StartProgramInLanguage(const QString& code)
{
    SetCommandLineArguments({QCoreApplication::applicationFilePath(), QStringLiteral("/lng=") + code});
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    QCOMPARE(ZNTLng::GetLanguageId(), code);
}

} // namespace testsupport
