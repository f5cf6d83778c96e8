#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QWebEngineView;

// The preview of a downloaded file, a modal dialog over the browser window titled with the
// file's name: a text file decoded in memory whatever its encoding (detected, never rewritten to
// disk), a picture scaled to fit, a PDF in the web engine's own viewer, anything else its name and
// size. Nothing is handed to another program. GUI thread.
//
// What a file makes the window lay out is bounded, whatever someone put in it: a text shows at
// most its first kTextMaximumBytes in at most kTextMaximumLines lines, a line longer than
// kTextLineMaximumChars broken into pieces of that length (the text widget lays out a whole line at
// once, and one line of megabytes holds the window for minutes); a notice says when only the
// beginning shows.
class VLFilePreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Text, Image, Pdf, Other };
    // Text is read up to this size; a larger file shows its beginning.
    static constexpr qint64 kTextMaximumBytes = 1024 * 1024;
    static constexpr int kTextMaximumLines = 20000;
    static constexpr int kTextLineMaximumChars = 1000;

    explicit VLFilePreviewDialog(const QString &path, QWidget *parent = nullptr);
    ~VLFilePreviewDialog() override;

    static Kind kindOfFile(const QString &path);

    Kind kind() const { return m_kind; }
    QString filePath() const { return m_path; }
    QString fileTitle() const { return windowTitle(); }
    // What shows, by kind (null for the others).
    QPlainTextEdit *textView() const { return m_text; }
    QLabel *imageView() const { return m_image; }
    QWebEngineView *pdfView() const { return m_pdf; }
    QLabel *infoLabel() const { return m_info; }
    // Says that only the beginning of the file shows; null when all of it does.
    QLabel *noticeLabel() const { return m_notice; }
    // The encoding the text was read in.
    QString charset() const { return m_charset; }

private:
    QString m_path;
    Kind m_kind = Kind::Other;
    QString m_charset;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_image = nullptr;
    QWebEngineView *m_pdf = nullptr;
    QLabel *m_info = nullptr;
    QLabel *m_notice = nullptr;
};
