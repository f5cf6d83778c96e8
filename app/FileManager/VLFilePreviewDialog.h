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
class VLFilePreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Text, Image, Pdf, Other };
    // Text is read up to this size; a larger file shows its beginning.
    static constexpr qint64 kTextMaximumBytes = 8 * 1024 * 1024;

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
};
