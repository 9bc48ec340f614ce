// The CSV reader over text handed in by pieces. The first two bytes choose the piece sizes, so
// pieces split quotes, doubled quotes and CR LF pairs anywhere; the rows must be the same as
// those read from the whole text at once, and small limits must stop the reading cleanly.

#include "fuzz/FuzzSupport.h"
#include "vault/CsvText.h"

#include <QStringList>

namespace {

struct Pieces
{
    QString text;
    int pos = 0;
    int step[2] = {1, 1};
    int turn = 0;

    bool next(QString& out)
    {
        if (pos >= text.size())
            return false;
        const int n = step[turn++ % 2];
        out += text.mid(pos, n);
        pos += n;
        return true;
    }
};

QList<QStringList> ReadAll(const QString& text, int a, int b, int maxValue, int maxRow, CsvReader::Result* last)
{
    Pieces pieces;
    pieces.text = text;
    pieces.step[0] = a;
    pieces.step[1] = b;
    CsvReader reader([&pieces](QString& out) { return pieces.next(out); }, maxValue, maxRow);
    QList<QStringList> rows;
    QStringList row;
    CsvReader::Result result;
    while ((result = reader.next(row)) == CsvReader::Result::Row) {
        if (reader.rowLine() < 1)
            fuzzsupport::Fail("a row starts before line 1");
        rows.append(row);
    }
    *last = result;
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::App();
    if (size < 2)
        return 0;
    const int a = 1 + data[0] % 17;
    const int b = 1 + data[1] * 131 % 4099;
    const QString text = QString::fromUtf8(fuzzsupport::Bytes(data + 2, size - 2));

    CsvReader::Result whole;
    const QList<QStringList> expected = ReadAll(text, text.size() + 1, 1, 1 << 30, 1 << 30, &whole);
    if (whole != CsvReader::Result::End)
        fuzzsupport::Fail("an unlimited read did not end at the end");
    CsvReader::Result split;
    if (ReadAll(text, a, b, 1 << 30, 1 << 30, &split) != expected || split != CsvReader::Result::End)
        fuzzsupport::Fail("reading by pieces gave other rows than reading the whole text");
    if (ParseCsv(text) != expected)
        fuzzsupport::Fail("ParseCsv differs from the reader");

    // Small limits: the reading stops with a limit or reads exactly the same rows.
    CsvReader::Result limited;
    const QList<QStringList> some = ReadAll(text, a, b, 7, 40, &limited);
    if (limited == CsvReader::Result::End && some != expected)
        fuzzsupport::Fail("a read within the limits differs");
    if (some.size() > expected.size())
        fuzzsupport::Fail("a limited read returned more rows");
    for (int i = 0; i < some.size(); ++i) {
        if (some.at(i) != expected.at(i))
            fuzzsupport::Fail("a limited read returned another row");
        for (const QString& value : some.at(i)) {
            if (value.size() > 7)
                fuzzsupport::Fail("a value over the limit was returned");
        }
    }
    return 0;
}
