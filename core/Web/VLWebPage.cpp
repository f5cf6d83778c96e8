#include "core/Web/VLWebPage.h"

#include "core/Web/VLWebProfile.h"
#include "platform/VLAssert.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>
#include <utility>

namespace {

// Main thread only, like the pages.
quint64 g_navigationCount = 0;
quint64 g_activationCount = 0;
constexpr std::size_t kActivationsKept = 4;
constexpr std::size_t kExpectedDownloadsKept = 4;

qint64 nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

// Sees every request of one page before it leaves. It only posts the news of a resource to the
// page's thread, so that the page's handling runs after the engine's call has returned; a
// navigation goes into the page's record at once, before its answer can come.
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
        const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (mainFrame || info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame) {
            page->noteNavigation(info.requestUrl(), info.requestMethod(), info.initiator(),
                info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped,
                info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect, mainFrame);
        }
        // Posted with the page as context: dropped if the page is gone before it is delivered.
        QMetaObject::invokeMethod(
            page, [page] { emit page->resourceStarted(); }, Qt::QueuedConnection);
    }

private:
    VLWebPage *const m_page;
};

VLWebPage::VLWebPage(QObject *parent)
    : QWebEnginePage(VLWebProfile::sharedProfile(), parent)
{
    setUrlRequestInterceptor(new VLResourceStartInterceptor(this));
    connect(this, &QWebEnginePage::urlChanged, this, &VLWebPage::onUrlChanged);
}

VLWebPage::~VLWebPage()
{
    // The engine must not call an interceptor that is about to go with its parent.
    setUrlRequestInterceptor(nullptr);
}

QString VLWebPage::originOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("blob"))
        return originOf(QUrl(url.path()));
    // Pages from the disk share one origin, as documents name it.
    if (url.scheme() == QLatin1String("file"))
        return QStringLiteral("file://");
    if (url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    const int ownPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QString origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    if (url.port() != -1 && url.port() != ownPort)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

void VLWebPage::noteNavigation(const QUrl &url, const QByteArray &method, const QUrl &initiator, bool typed,
    bool scriptRedirect, bool mainFrame)
{
    VL_ASSERT_MAIN_THREAD();
    VLWebNavigation navigation;
    navigation.url = url.adjusted(QUrl::RemoveFragment);
    navigation.method = method.isEmpty() ? QByteArrayLiteral("GET") : method.toUpper();
    navigation.initiator = originOf(initiator);
    navigation.byBrowser = mainFrame && typed && initiator.isEmpty();
    if (mainFrame && !typed && initiator.isEmpty()) {
        const auto expected = std::find_if(m_expectedDownloads.begin(), m_expectedDownloads.end(),
            [&](const ChosenDownload &d) { return d.url == navigation.url; });
        if (expected != m_expectedDownloads.end()) {
            m_chosenUnderWay = *expected;
            m_expectedDownloads.erase(expected);
        }
        if (m_chosenUnderWay) {
            navigation.byBrowser = true;
            navigation.chosen = true;
            navigation.tag = m_chosenUnderWay->tag;
        }
    } else if (mainFrame) {
        m_chosenUnderWay.reset();
    }
    if (navigation.initiator.isEmpty() && !navigation.byBrowser)
        navigation.initiator = QStringLiteral("null");
    navigation.pageUrl = QWebEnginePage::url();
    navigation.mainFrame = mainFrame;
    navigation.order = ++g_navigationCount;
    const bool serverRedirect = !scriptRedirect && mainFrame == m_redirectOfMainFrame
        && navigation.url == m_redirectTarget.adjusted(QUrl::RemoveFragment);
    m_redirectTarget.clear();
    const Activation *latest = m_activations.empty() ? nullptr : &m_activations.back();
    if (serverRedirect) {
        // The hop goes on with what its first request had.
        for (auto it = m_navigations.rbegin(); it != m_navigations.rend(); ++it) {
            if (it->mainFrame == mainFrame) {
                navigation.activation = it->activation;
                navigation.leaving = it->leaving;
                break;
            }
        }
    } else if (mainFrame && latest && latest->id > m_forgottenUpTo && !latest->leavingTo.isEmpty()
        && latest->leavingTo == navigation.url) {
        // The navigation the click was spent on.
        navigation.activation = latest->id;
        navigation.leaving = true;
    } else if (const quint64 fresh = freshActivation()) {
        navigation.activation = fresh;
    }
    m_navigations.push_back(std::move(navigation));
    if (m_navigations.size() > std::size_t(kNavigationsKept))
        m_navigations.pop_front();
}

std::optional<VLWebNavigation> VLWebPage::navigationTo(const QUrl &url) const
{
    const QUrl address = url.adjusted(QUrl::RemoveFragment);
    for (auto it = m_navigations.rbegin(); it != m_navigations.rend(); ++it) {
        if (it->url == address)
            return *it;
    }
    return std::nullopt;
}

std::optional<VLWebNavigation> VLWebPage::takeNavigationTo(const QUrl &url)
{
    const QUrl address = url.adjusted(QUrl::RemoveFragment);
    for (auto it = m_navigations.rbegin(); it != m_navigations.rend(); ++it) {
        if (it->url == address) {
            VLWebNavigation taken = *it;
            m_navigations.erase(std::next(it).base());
            if (taken.chosen)
                m_chosenUnderWay.reset();
            return taken;
        }
    }
    return std::nullopt;
}

void VLWebPage::expectChosenDownload(const QUrl &url, const QString &tag)
{
    m_expectedDownloads.push_back({ url.adjusted(QUrl::RemoveFragment), tag });
    if (m_expectedDownloads.size() > kExpectedDownloadsKept)
        m_expectedDownloads.pop_front();
}

quint64 VLWebPage::noteActivation()
{
    Activation added;
    added.id = ++g_activationCount;
    added.at = nowMs();
    m_activations.push_back(std::move(added));
    if (m_activations.size() > kActivationsKept)
        m_activations.pop_front();
    const quint64 id = m_activations.back().id;
    QTimer::singleShot(kLocateActivationMs, this, [this, id] {
        const Activation *a = activation(id);
        if (a && !a->located)
            locateActivation(id, ActivationPlace());
    });
    return id;
}

void VLWebPage::locateActivation(quint64 id, const ActivationPlace &place)
{
    Activation *a = activation(id);
    if (!a || a->located)
        return;
    a->located = true;
    a->place = place;
    if (a->place.origin == QLatin1String("null"))
        a->place.origin.clear();
    const ActivationPlace located = a->place;
    const auto waiting = std::exchange(a->waiting, {});
    const QPointer<VLWebPage> self(this);
    for (const auto &done : waiting) {
        if (!self)
            return;
        done(located);
    }
}

quint64 VLWebPage::freshActivation() const
{
    if (m_activations.empty())
        return 0;
    const Activation &latest = m_activations.back();
    if (latest.used || latest.id <= m_forgottenUpTo || !latest.leavingTo.isEmpty()
        || nowMs() - latest.at > kActivationMs)
        return 0;
    return latest.id;
}

bool VLWebPage::mayUseActivation(const VLWebNavigation &led) const
{
    const Activation *a = activation(led.activation);
    return a && !a->used && a->id > m_forgottenUpTo && (a->leavingTo.isEmpty() || led.leaving);
}

bool VLWebPage::useActivation(const VLWebNavigation &led)
{
    if (!mayUseActivation(led))
        return false;
    activation(led.activation)->used = true;
    return true;
}

void VLWebPage::whenActivationLocated(quint64 id, std::function<void(const ActivationPlace &)> done)
{
    Activation *a = activation(id);
    if (!a) {
        done(ActivationPlace());
        return;
    }
    if (a->located) {
        done(a->place);
        return;
    }
    a->waiting.append(std::move(done));
}

VLWebPage::Activation *VLWebPage::activation(quint64 id)
{
    for (Activation &a : m_activations) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const VLWebPage::Activation *VLWebPage::activation(quint64 id) const
{
    return const_cast<VLWebPage *>(this)->activation(id);
}

void VLWebPage::onUrlChanged(const QUrl &url)
{
    // A move within the document keeps its clicks; another document has none of its own yet.
    const QUrl document = url.adjusted(QUrl::RemoveFragment);
    if (document == m_documentUrl)
        return;
    m_documentUrl = document;
    m_forgottenUpTo = g_activationCount;
}

void VLWebPage::noteMainFrameLeaving(const QUrl &url, NavigationType type)
{
    // A hop of a redirect goes on with its navigation; a move within the document leaves nothing.
    if (type == NavigationTypeRedirect
        || (url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == m_documentUrl))
        return;
    if (const quint64 fresh = freshActivation())
        activation(fresh)->leavingTo = url.adjusted(QUrl::RemoveFragment);
}

bool VLWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // A navigation of the main frame comes with its decision: what follows is its request, not a
    // chosen download's (nor one the engine never asked for, however it is addressed).
    if (isMainFrame) {
        m_chosenUnderWay.reset();
        m_expectedDownloads.clear();
    }
    if (type == NavigationTypeRedirect) {
        m_redirectTarget = url;
        m_redirectOfMainFrame = isMainFrame;
    }
    const bool accepted = !m_navigationHandler || m_navigationHandler(url, type, isMainFrame);
    if (accepted && isMainFrame)
        noteMainFrameLeaving(url, type);
    return accepted;
}
