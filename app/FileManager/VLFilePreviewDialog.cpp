#include "app/FileManager/VLFilePreviewDialog.h"

#include "app/FileManager/VLFilePreviewPage.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLPdfInflation.h"
#include "platform/VLLocalization.h"
#include "platform/VLTextDecoding.h"
#include "platform/VLWorker.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Where the line that starts at start ends, and in *length how long its line end is (0 at the end
// of the text). Every end the text view breaks a line at counts: "\n", "\r", "\r\n" and the
// Unicode line and paragraph separators.
qsizetype lineEnd(const QString &text, qsizetype start, qsizetype *length)
{
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            *length = 1;
            return i;
        }
        if (c == QLatin1Char('\r')) {
            *length = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? 2 : 1;
            return i;
        }
    }
    *length = 0;
    return text.size();
}

// At most maximumLines lines of text, each at most maximumChars long: longer lines are broken
// (never inside a surrogate pair), and every line ends with "\n". *cut tells whether lines were
// left out.
QString boundedLines(const QString &text, int maximumLines, int maximumChars, bool *cut)
{
    QString bounded;
    bounded.reserve(text.size() + text.size() / maximumChars + 1);
    int lines = 0;
    qsizetype start = 0;
    *cut = false;
    while (start <= text.size()) {
        qsizetype endLength = 0;
        const qsizetype end = lineEnd(text, start, &endLength);
        // The line, in pieces of at most maximumChars.
        qsizetype piece = start;
        do {
            if (lines == maximumLines) {
                *cut = true;
                return bounded;
            }
            qsizetype length = qMin<qsizetype>(maximumChars, end - piece);
            if (length > 1 && piece + length < end && text.at(piece + length - 1).isHighSurrogate())
                --length;
            if (lines > 0)
                bounded += QLatin1Char('\n');
            bounded += QStringView(text).mid(piece, length);
            ++lines;
            piece += length;
        } while (piece < end);
        if (endLength == 0)
            break;
        start = end + endLength;
    }
    return bounded;
}

// Whether the PDF at path is small enough to show, page by page, decoded streams and images as
// they declare themselves included. Any thread.
bool pdfFits(const QString &path, qint64 maximumBytes, const VLPdfInflation::Limits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumBytes)
        return false;
    QByteArray read;
    const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    if (!mapped)
        read = file.readAll();
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, file.size()) : QByteArrayView(read);
    return VLPdfInflation::measure(bytes, limits).fits(limits);
}

// The measures of the files shown, on the pool; one not started at the quit is dropped. Never
// destroyed: a measure may still run while the process's statics go.
VLWorker &measures()
{
    static auto *const worker
        = new VLWorker({ QStringLiteral("file preview"), VLWorker::Runner::Pool, VLWorker::AtQuit::Drop });
    return *worker;
}

} // namespace

VLFilePreviewDialog::Kind VLFilePreviewDialog::kindOfFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return Kind::Pdf;
    if (suffix == QLatin1String("txt"))
        return Kind::Text;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.name().startsWith(QLatin1String("image/")) && !QImageReader::imageFormat(path).isEmpty())
        return Kind::Image;
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::Text;
    return Kind::Other;
}

VLFilePreviewDialog::VLFilePreviewDialog(const QString &path, QWidget *parent)
    : QDialog(parent)
    , m_path(path)
    , m_kind(kindOfFile(path))
{
    setObjectName(QStringLiteral("filePreview"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(true);
    const QFileInfo info(path);
    setWindowTitle(info.fileName());
    auto *layout = new QVBoxLayout(this);
    m_layout = layout;
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(info.fileName());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    QFile file(path);
    const bool readable = file.open(QIODevice::ReadOnly);
    if (m_kind == Kind::Text && readable) {
        const VLTextDecoding::Result decoded = VLTextDecoding::decode(file.read(kTextMaximumBytes));
        m_charset = decoded.charset;
        bool cut = false;
        const QString shown = boundedLines(decoded.text, kTextMaximumLines, kTextLineMaximumChars, &cut);
        if (cut || info.size() > kTextMaximumBytes) {
            m_notice = new QLabel(this);
            m_notice->setObjectName(QStringLiteral("previewNotice"));
            m_notice->setTextFormat(Qt::PlainText);
            m_notice->setWordWrap(true);
            m_notice->setText(VLLocalizedString("file_preview_text_truncated"));
            layout->addWidget(m_notice);
        }
        m_text = new QPlainTextEdit(this);
        m_text->setObjectName(QStringLiteral("previewText"));
        m_text->setReadOnly(true);
        m_text->setUndoRedoEnabled(false);
        m_text->setPlainText(shown);
        layout->addWidget(m_text, 1);
    } else if (m_kind == Kind::Image && readable) {
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        m_image = new QLabel(this);
        m_image->setObjectName(QStringLiteral("previewImage"));
        m_image->setAlignment(Qt::AlignCenter);
        m_image->setMinimumSize(200, 150);
        if (!image.isNull()) {
            const QSize fit = image.size().boundedTo(QSize(900, 600));
            m_image->setPixmap(
                QPixmap::fromImage(image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        layout->addWidget(m_image, 1);
    } else if (m_kind == Kind::Pdf && readable && info.size() <= kPdfMaximumBytes) {
        showPdf(info);
    } else if (m_kind == Kind::Pdf && readable) {
        m_kind = Kind::Other;
        showInfo(VLLocalizedString("file_preview_too_large"));
    } else {
        m_kind = Kind::Other;
        showInfo();
    }
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    if (m_kind != Kind::Other) {
        const QSize available = parent ? parent->size() : QSize(1024, 768);
        resize(qMin(900, available.width() - 40), qMin(660, available.height() - 40));
    }
}

VLFilePreviewDialog::~VLFilePreviewDialog()
{
    // The view and its page go before the profile they use.
    delete m_pdf;
    delete m_pdfPage;
}

void VLFilePreviewDialog::showPdf(const QFileInfo &info)
{
    // A profile of its own that keeps nothing: the file's viewer needs no browsing data. The file
    // is all the page shows, so it runs no script of the file's and opens nothing.
    auto *profile = new QWebEngineProfile(this);
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    m_pdfPage = new VLFilePreviewPage(QUrl::fromLocalFile(info.absoluteFilePath()), profile);
    m_pdf = new QWebEngineView(this);
    m_pdf->setPage(m_pdfPage);
    m_pdf->setObjectName(QStringLiteral("previewPdf"));
    m_pdf->setMinimumSize(600, 500);
    m_layout->addWidget(m_pdf, 1);
    // Nothing is loaded before the file is measured, off this thread: a few megabytes can take a
    // moment to inflate. A measure that fails shows the file as one that does not fit.
    measures().postAndReply<bool>(
        [path = info.absoluteFilePath()] {
            return pdfFits(path, kPdfMaximumBytes,
                { kPdfMaximumInflatedBytes, kPdfMaximumImageBytes, kPdfMaximumDecodedBytes });
        },
        [this](VLWorker::Result<bool> fits) { pdfMeasured(fits.value.value_or(false)); }, this);
}

void VLFilePreviewDialog::pdfMeasured(bool fits)
{
    if (!m_pdf)
        return;
    if (fits) {
        m_pdf->load(m_pdfPage->file());
        return;
    }
    delete m_pdf;
    delete m_pdfPage;
    m_pdf = nullptr;
    m_pdfPage = nullptr;
    m_kind = Kind::Other;
    showInfo(VLLocalizedString("file_preview_too_large"));
}

void VLFilePreviewDialog::showInfo(const QString &remark)
{
    const QFileInfo info(m_path);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("previewInfo"));
    m_info->setTextFormat(Qt::PlainText);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setWordWrap(true);
    m_info->setMinimumSize(320, 120);
    QString text = QStringLiteral("%1\n%2").arg(info.fileName(), AppUtils::toFormationUnit(info.size()));
    if (!remark.isEmpty())
        text += QLatin1Char('\n') + remark;
    m_info->setText(text);
    // Above the buttons, when they are there already.
    m_layout->insertWidget(m_buttons ? m_layout->indexOf(m_buttons) : m_layout->count(), m_info, 1);
    m_info->show();
}
