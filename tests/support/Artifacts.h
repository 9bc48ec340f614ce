#pragma once

// Where tests leave pictures and other files meant for a person to look at after the run.

#include <QByteArray>
#include <QDir>
#include <QString>

namespace testsupport {

/// The artefact folder the test harness names in MORVANE_ARTIFACTS (run-isolated.sh gives the
/// build's artifacts folder); without it, a folder inside the test's own sandbox or the system's
/// temporary folder, never a place worked out from where the program lies.
inline QString ArtifactFolder()
{
    QString folder = qEnvironmentVariable("MORVANE_ARTIFACTS");
    if (folder.isEmpty()) {
        const QString sandbox = qEnvironmentVariable("MORVANE_TEST_SANDBOX");
        folder = (sandbox.isEmpty() ? QDir::tempPath() : sandbox) + QStringLiteral("/artifacts");
    }
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

/// name inside the artefact folder.
inline QString ArtifactPath(const QString& name)
{
    return ArtifactFolder() + QLatin1Char('/') + name;
}

} // namespace testsupport
