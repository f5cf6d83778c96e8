#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// The page a file previews in: it shows that one file and goes nowhere else. Every navigation away
// from the file, in any frame (a link in a PDF, an address given to the view), is refused, and no
// window opens; the web engine's own viewer of the file is no navigation of the page and shows as
// usual. GUI thread.
class VLFilePreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    VLFilePreviewPage(const QUrl &file, QWebEngineProfile *profile, QObject *parent = nullptr);

    QUrl file() const { return m_file; }
    // The addresses refused lately, oldest first (the last few are kept).
    QList<QUrl> refusedNavigations() const { return m_refused; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QUrl m_file;
    QList<QUrl> m_refused;
};
