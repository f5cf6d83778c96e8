/*
 * Finds out whether a page holds an article and whether its host is barred from read mode.
 * supportReadMode() runs three scripts in turn and passes the last one's value to
 * readItemFromParserResult(), which builds the item or answers null. The blacklist test stands
 * apart: supportReadMode() does not consult it, so a caller that needs both answers must ask for
 * both.
 */
#include "core/ReadMode/VLReadModeSupport.h"

#include "core/Core/VLWebPageInterface.h"
#include "core/Utils/VLAddressPattern.h"
#include "platform/VLBundle.h"
#include "platform/VLPropertyList.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString blacklistPath;

QString scriptText(const QString &name)
{
    return QString::fromUtf8(VLBundle::dataForResource(name, QStringLiteral("js")));
}

bool isWebAddress(const QUrl &url)
{
    // A relative address such as "page/2" has neither scheme nor host and fails here.
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

void VLReadModeSupport::supportReadMode(VLWebPageInterface *page, ReadItemCallback callback)
{
    if (!page) {
        // Without a page the callback runs before this function returns, so callers must be ready
        // for an immediate answer.
        callback(nullptr);
        return;
    }
    // The address is taken before the scripts start, so the item carries the one the chain began
    // with even if the page moves on. pageUrl() serves only when the current request has no
    // address.
    const QUrl pageUrl
        = page->currentPageRequest().url.isEmpty() ? page->pageUrl() : page->currentPageRequest().url;
    // One chain: the later scripts build on what the earlier ones left in the same world. The page
    // may go during the chain; each step only runs when the engine answered the one before.
    page->runPageScript(
        scriptText(QStringLiteral("read-utils")), [page, pageUrl, callback](const QVariant &) {
            page->runPageScript(
                scriptText(QStringLiteral("read-core-pc")), [page, pageUrl, callback](const QVariant &) {
                    page->runPageScript(scriptText(QStringLiteral("read-parser")),
                        [pageUrl, callback](const QVariant &value) {
                            callback(readItemFromParserResult(value.toString(), pageUrl));
                        });
                });
        });
}

VLReadItemPtr VLReadModeSupport::readItemFromParserResult(const QString &result, const QUrl &pageUrl)
{
    const QString trimmed = result.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
    if (!document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("code"));
    // The number 1 and the text " 1 " pass; "1x", true and 1.5 do not, as toInt() gives 0 for a
    // fraction.
    bool numeric = code.isDouble();
    int codeValue = code.toInt();
    if (code.isString())
        codeValue = code.toString().trimmed().toInt(&numeric);
    if (!numeric || codeValue != 1)
        return nullptr;
    const QString content = object.value(QStringLiteral("content")).toString();
    // Content is required, whereas a missing title merely leaves the item's title empty.
    if (content.isEmpty())
        return nullptr;
    // A next address that is unusable costs only the link to the next page; the article itself is
    // still returned.
    QString next = object.value(QStringLiteral("next_page_url")).toString().trimmed();
    if (next == QLatin1String("null") || !isWebAddress(QUrl(next)))
        next.clear();
    return std::make_shared<VLReadItem>(pageUrl.toString(QUrl::FullyEncoded),
        object.value(QStringLiteral("title")).toString(), content, next);
}

bool VLReadModeSupport::isInBlacklist(VLWebPageInterface *page)
{
    if (!page)
        return false;
    // The same choice of address as in supportReadMode(), so both judge the same page. An address
    // without a host counts as not listed.
    const QUrl url
        = page->currentPageRequest().url.isEmpty() ? page->pageUrl() : page->currentPageRequest().url;
    return isHostInBlacklist(url.host());
}

bool VLReadModeSupport::isHostInBlacklist(const QString &host)
{
    if (host.isEmpty())
        return false;
    const QVariant list = blacklistPath.isEmpty()
        ? VLBundle::propertyListResource(QStringLiteral("readModeBlacklist.plist"))
        : VLPropertyList::read(blacklistPath);
    // One match is enough, so the order of the patterns does not affect the answer.
    const QVariantList patterns = list.toList();
    for (const QVariant &pattern : patterns) {
        if (VLAddressPattern::matches(host, pattern.toString()))
            return true;
    }
    return false;
}

void VLReadModeSupport::setBlacklistPath(const QString &path)
{
    blacklistPath = path;
}
