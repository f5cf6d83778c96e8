/*
 * Decodes bytes in up to two steps. A byte-order mark, or failing that ICU's detector, names an
 * encoding, and an ICU converter then produces the text. When no name is found or the conversion
 * fails, the bytes are read as UTF-8 with ok left false and the charset left empty.
 */
#include "platform/VLTextDecoding.h"

#include "platform/VLIcuText.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

struct DetectorCloser {
    void operator()(UCharsetDetector *detector) const { ucsdet_close(detector); }
};

// The bytes in the named encoding; false when ICU has no converter for it.
bool convert(const QByteArray &bytes, const char *charset, QString *text)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(charset, &status);
    if (U_FAILURE(status))
        return false;
    const icu::UnicodeString unicode(bytes.constData(), int32_t(bytes.size()), converter, status);
    // The string constructor only borrows the converter, so it is closed here, before the status
    // check, to cover the failure path too.
    ucnv_close(converter);
    if (U_FAILURE(status))
        return false;
    *text = VLIcuText::fromUnicode(unicode);
    return true;
}

} // namespace

namespace VLTextDecoding {

Result decode(const QByteArray &bytes)
{
    Result result;
    if (bytes.isEmpty()) {
        result.ok = true;
        result.charset = QStringLiteral("UTF-8");
        return result;
    }
    const char *charset = nullptr;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        charset = "UTF-8";
    else if (bytes.startsWith("\xFF\xFE"))
        charset = "UTF-16LE";
    else if (bytes.startsWith("\xFE\xFF"))
        charset = "UTF-16BE";
    UErrorCode status = U_ZERO_ERROR;
    // The name from ucsdet_getName() belongs to the detector, which therefore has to live until
    // the charset has been copied into the result.
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (!charset && U_SUCCESS(status)) {
        // ICU reads the bytes in place: they outlive the detector.
        ucsdet_setText(detector.get(), bytes.constData(), int32_t(bytes.size()), &status);
        const UCharsetMatch *match = U_SUCCESS(status) ? ucsdet_detect(detector.get(), &status) : nullptr;
        if (match && U_SUCCESS(status))
            charset = ucsdet_getName(match, &status);
        // Dropping the name leads to the UTF-8 fallback below.
        if (U_FAILURE(status))
            charset = nullptr;
    }
    if (charset && convert(bytes, charset, &result.text)) {
        // A mark the converter kept is not part of the text.
        if (result.text.startsWith(QChar(0xFEFF)))
            result.text.remove(0, 1);
        result.charset = QString::fromLatin1(charset);
        result.ok = true;
        return result;
    }
    result.text = QString::fromUtf8(bytes);
    return result;
}

} // namespace VLTextDecoding
