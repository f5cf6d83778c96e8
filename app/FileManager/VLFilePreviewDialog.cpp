#include "app/FileManager/VLFilePreviewDialog.h"

#include "core/Utils/AppUtils.h"
#include "platform/VLLocalization.h"
#include "platform/VLTextDecoding.h"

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

// At most maximumLines lines of text, each at most maximumChars long: longer lines are broken
// (never inside a surrogate pair). *cut tells whether lines were left out.
QString boundedLines(const QString &text, int maximumLines, int maximumChars, bool *cut)
{
    QString bounded;
    bounded.reserve(text.size() + text.size() / maximumChars + 1);
    int lines = 0;
    qsizetype start = 0;
    *cut = false;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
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
        start = end + 1;
    }
    return bounded;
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
    } else if (m_kind == Kind::Pdf && readable) {
        // A profile of its own that keeps nothing: the file's viewer needs no browsing data.
        auto *profile = new QWebEngineProfile(this);
        profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        profile->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        m_pdf = new QWebEngineView(profile, this);
        m_pdf->setObjectName(QStringLiteral("previewPdf"));
        m_pdf->setMinimumSize(600, 500);
        m_pdf->load(QUrl::fromLocalFile(path));
        layout->addWidget(m_pdf, 1);
    } else {
        m_kind = Kind::Other;
        m_info = new QLabel(this);
        m_info->setObjectName(QStringLiteral("previewInfo"));
        m_info->setTextFormat(Qt::PlainText);
        m_info->setAlignment(Qt::AlignCenter);
        m_info->setMinimumSize(320, 120);
        m_info->setText(
            QStringLiteral("%1\n%2").arg(info.fileName(), AppUtils::toFormationUnit(info.size())));
        layout->addWidget(m_info, 1);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    if (m_kind != Kind::Other) {
        const QSize available = parent ? parent->size() : QSize(1024, 768);
        resize(qMin(900, available.width() - 40), qMin(660, available.height() - 40));
    }
}

VLFilePreviewDialog::~VLFilePreviewDialog()
{
    // The view goes before the profile it uses.
    delete m_pdf;
}
