// The version document a web address serves: any reply is either a document within its limits
// or refused with a reason.

#include "common/VersionCheck.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::App();
    VersionDocument document;
    QString reason;
    if (VersionCheck::ParseDocument(fuzzsupport::Bytes(data, size), &document, &reason)) {
        if (!VersionCheck::IsVersionText(document.version))
            fuzzsupport::Fail("an accepted document has a bad version");
        if (document.news.size() > VersionCheck::kMaxNewsChars ||
            document.download.size() > VersionCheck::kMaxDownloadChars)
            fuzzsupport::Fail("an accepted document is over its limits");
        const int self = VersionCheck::CompareVersions(document.version, document.version);
        const int up = VersionCheck::CompareVersions(document.version, QStringLiteral("1.0.0.1"));
        const int down = VersionCheck::CompareVersions(QStringLiteral("1.0.0.1"), document.version);
        if (self != 0 || up != -down)
            fuzzsupport::Fail("version comparison is not consistent");
    } else if (reason.isEmpty()) {
        fuzzsupport::Fail("a refused document has no reason");
    }
    return 0;
}
