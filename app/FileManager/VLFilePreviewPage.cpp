/*
 * Compares each navigation request with the one file's address, lets a match through, and records
 * a refused address in a short bounded list.
 */
#include "app/FileManager/VLFilePreviewPage.h"

namespace {

constexpr int kRefusalsKept = 16;

} // namespace

VLFilePreviewPage::VLFilePreviewPage(const QUrl &file, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_file(file)
{ }

bool VLFilePreviewPage::acceptNavigationRequest(
    const QUrl &url, NavigationType /*type*/, bool /*isMainFrame*/)
{
    // Fragments are ignored, so a jump within the file passes.
    if (url.adjusted(QUrl::RemoveFragment) == m_file)
        return true;
    if (m_refused.size() == kRefusalsKept)
        m_refused.removeFirst();
    m_refused.append(url);
    return false;
}

QWebEnginePage *VLFilePreviewPage::createWindow(WebWindowType /*type*/)
{
    return nullptr;
}
