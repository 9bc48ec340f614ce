#include "vault/MRVImport_CSV.h"

#include "common/ZNTLog.h"
#include "vault/CsvText.h"
#include "vault/MRVData.h"
#include "vault/VaultText.h"

namespace {

// A white key on a transparent 48 x 48 background; the record's colour shows behind it.
const char kDefaultIconPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAYAAABXAvmHAAAAcklEQVR42u3XQQqAMAxE0d7/"
    "0nHvRqiTdKb8txSFfFDbrgUAAADEqA+xg1uH1Kbo4S0iSsQuQHW/1fB2EX+GuDJg/FsigACzgJ1n39cifqOygFML2UhA57srDTixmWtZ/CY3cW2rd/"
    "SB5oojJQAAACD3AFndQwSo+zQoAAAAAElFTkSuQmCC";

} // namespace

MRVImport_CSV::MRVImport_CSV(const QString& filePath, MRVData* store) : MRVImport(filePath, store) {}

MRVImport_CSV::~MRVImport_CSV() = default;

QString MRVImport_CSV::DefaultIcon()
{
    return QStringLiteral("data:image/png;base64,") + QLatin1String(kDefaultIconPng);
}

QString MRVImport_CSV::RecordText(const QStringList& columns)
{
    const int k = columns.size();
    QStringList entries;
    // Pairs of name and value from the second column up to the third from the end.
    for (int i = 1; i + 1 <= k - 3; i += 2) {
        entries << QStringLiteral("{\"Title\":%1,\"Type\":\"6\",\"value\":%2,\"expiredatas\":\"0\"}")
                       .arg(JsonQuoted(columns.at(i)), JsonQuoted(columns.at(i + 1)));
    }
    QString fields = QStringLiteral("\"Fields\":[") + entries.join(QLatin1Char(',')) + QLatin1Char(']');
    // Note texts are kept as Base64, as the pages and the export read them.
    if (k >= 3)
        fields += QStringLiteral(",\"Note\":[{\"Text\":%1}]").arg(JsonQuoted(Base64Utf8(columns.at(k - 1))));
    return QStringLiteral("{\"Title\":%1,\"Deleted\":\"0\",\"Star\":\"0\",\"Labels\":\"\",\"IconBGColor\":\"#008000\","
                          "\"Icon\":%2,\"TimeStamp\":\"\",\"ExternSeting\":\"\",\"Fields\":{%3}} ")
        .arg(JsonQuoted(k > 0 ? columns.at(0) : QString()), JsonQuoted(DefaultIcon()), fields);
}

bool MRVImport_CSV::Import()
{
    QString text;
    if (!readFile(text))
        return false;
    const QString tag = QStringLiteral("MRVImport_CSV::Import");
    QString list = QStringLiteral("[");
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("Start import Password."));
    bool first = true;
    for (const QStringList& columns : ParseCsv(text)) {
        if (!first)
            list += QLatin1Char(',');
        first = false;
        list += RecordText(columns);
    }
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("End import Password."));
    list += QLatin1Char(']');
    return store()->addPasswordData(list) != -1;
}
