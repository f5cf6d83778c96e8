#pragma once

#include <QByteArray>
#include <QString>

// Text of unknown encoding, decoded in memory: a byte-order mark decides when there is one,
// otherwise ICU's charset detection picks the most likely encoding (UTF-8, GB18030, Shift_JIS,
// the ISO-8859 family...). Nothing is written anywhere. Any thread.
namespace VLTextDecoding {

struct Result {
    QString text;
    QString charset; // the encoding used ("UTF-8", "GB18030"...); empty when none fitted
    bool ok = false; // false: text holds the bytes read as UTF-8 with replacement characters
};

Result decode(const QByteArray &bytes);

} // namespace VLTextDecoding
