#include "core/Web/VLWebPage.h"

#include "core/Web/VLWebProfile.h"

#include <QAtomicInteger>
#include <QMetaObject>
#include <QMutexLocker>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// Sees every request of one page before it leaves. The engine may call it on a thread of its own
// and waits for it, so it only posts the news to the page's thread.
class VLResourceStartInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit VLResourceStartInterceptor(VLWebPage *page)
        : QWebEngineUrlRequestInterceptor(page)
        , m_page(page)
    { }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // The engine fetches icons for itself after the page is done; they are not the page's.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeFavicon)
            return;
        VLWebPage *page = m_page;
        page->noteAskedFor(info.requestUrl());
        // Posted with the page as context: dropped if the page is gone before it is delivered.
        QMetaObject::invokeMethod(
            page, [page] { emit page->resourceStarted(); }, Qt::QueuedConnection);
    }

private:
    VLWebPage *const m_page;
};

} // namespace

VLWebPage::VLWebPage(QObject *parent)
    : QWebEnginePage(VLWebProfile::sharedProfile(), parent)
{
    setUrlRequestInterceptor(new VLResourceStartInterceptor(this));
}

VLWebPage::~VLWebPage()
{
    // The engine must not call an interceptor that is about to go with its parent.
    setUrlRequestInterceptor(nullptr);
}

namespace {

QAtomicInteger<quint64> g_askCount = 0;

} // namespace

void VLWebPage::noteAskedFor(const QUrl &url)
{
    const QUrl address = url.adjusted(QUrl::RemoveFragment);
    const quint64 count = ++g_askCount;
    const QMutexLocker locker(&m_askedMutex);
    m_asked.emplace_back(address, count);
    if (m_asked.size() > std::size_t(kAddressesKept))
        m_asked.pop_front();
}

quint64 VLWebPage::lastAskedFor(const std::function<bool(const QUrl &)> &matches) const
{
    const QMutexLocker locker(&m_askedMutex);
    for (auto it = m_asked.rbegin(); it != m_asked.rend(); ++it) {
        if (matches(it->first))
            return it->second;
    }
    return 0;
}

bool VLWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    noteAskedFor(url);
    if (!m_navigationHandler)
        return true;
    return m_navigationHandler(url, type, isMainFrame);
}
