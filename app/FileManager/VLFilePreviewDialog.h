#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFileInfo;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWebEngineView;
class VLFilePreviewPage;

// The preview of a downloaded file, a modal dialog over the browser window titled with the
// file's name: a text file decoded in memory whatever its encoding (detected, never rewritten to
// disk), a picture scaled to fit, a PDF in the web engine's own viewer, anything else its name and
// size. Nothing is handed to another program. GUI thread.
//
// What a file makes the window lay out is bounded, whatever someone put in it: a text shows at
// most its first kTextMaximumBytes in at most kTextMaximumLines lines, a line longer than
// kTextLineMaximumChars broken into pieces of that length (the text widget lays out a whole line at
// once, and one line of megabytes holds the window for minutes); a notice says when only the
// beginning shows. A PDF shows only when it is at most kPdfMaximumBytes long, the streams any one
// page draws decode to at most kPdfMaximumInflatedBytes, the images any one page draws declare at
// most kPdfMaximumImageBytes together (width x height x components), and all its streams decode
// to at most kPdfMaximumDecodedBytes (measured off the GUI thread before anything is loaded,
// VLPdfInflation); otherwise the preview says the file is too large, with its name and size. The
// PDF's page runs no script and never leaves the file (VLFilePreviewPage).
class VLFilePreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Text, Image, Pdf, Other };
    // Text is read up to this size; a larger file shows its beginning.
    static constexpr qint64 kTextMaximumBytes = 1024 * 1024;
    static constexpr int kTextMaximumLines = 20000;
    static constexpr int kTextLineMaximumChars = 1000;
    static constexpr qint64 kPdfMaximumBytes = 32 * 1024 * 1024;
    // Bounds of one page, not of the whole file: a scanned book draws a page's picture on every
    // page, and the viewer holds only the pages it shows. A poster of A0 (841 x 1189 mm) at 300
    // dots an inch has 9934 x 14044 pixels, 532 MiB in four colour components: it shows, its
    // picture decoded and declared, with room for the rest of its page.
    static constexpr qint64 kPdfMaximumInflatedBytes = 544 * 1024 * 1024;
    static constexpr qint64 kPdfMaximumImageBytes = 544 * 1024 * 1024;
    // All streams together: the measure's own work.
    static constexpr qint64 kPdfMaximumDecodedBytes = qint64(4) * 1024 * 1024 * 1024;

    explicit VLFilePreviewDialog(const QString &path, QWidget *parent = nullptr);
    ~VLFilePreviewDialog() override;

    static Kind kindOfFile(const QString &path);

    Kind kind() const { return m_kind; }
    QString filePath() const { return m_path; }
    QString fileTitle() const { return windowTitle(); }
    // What shows, by kind (null for the others). A PDF too large to show becomes Other once it has
    // been measured.
    QPlainTextEdit *textView() const { return m_text; }
    QLabel *imageView() const { return m_image; }
    QWebEngineView *pdfView() const { return m_pdf; }
    VLFilePreviewPage *pdfPage() const { return m_pdfPage; }
    QLabel *infoLabel() const { return m_info; }
    // Says that only the beginning of the file shows; null when all of it does.
    QLabel *noticeLabel() const { return m_notice; }
    // The encoding the text was read in.
    QString charset() const { return m_charset; }

private:
    void showPdf(const QFileInfo &info);
    void pdfMeasured(bool fits);
    // The file's name and size, with a remark below when given.
    void showInfo(const QString &remark = QString());

    QString m_path;
    Kind m_kind = Kind::Other;
    QString m_charset;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_image = nullptr;
    QWebEngineView *m_pdf = nullptr;
    VLFilePreviewPage *m_pdfPage = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QLabel *m_info = nullptr;
    QLabel *m_notice = nullptr;
};
