/*
 * Pins down the service settings in two layers: defaults shipped as a property list resource, and
 * overrides stored in the user defaults under one dictionary. The first three tests read the
 * defaults and check their key set, their types and which of them are empty. The last two write
 * overrides, read them back through the same lookup, and remove them again by setting a null
 * value. Reading an unknown key yields a null value and a logged message that names the key.
 */
#include "platform/VLBundle.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLTestHome.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Every key the header documents.
const char *const kKeys[] = {
    "crashReportHost",
    "feedbackHost",
    "startPageHostCn",
    "startPageHostCom",
    "searchSuggestHansTemplate",
    "searchSuggestIntlTemplate",
    "updateConfigHost",
    "appCenterHost",
    "accountHostCn",
    "accountHostCom",
    "accountCookieDomainCn",
    "accountCookieDomainCom",
    "profileHostCn",
    "profileHostCom",
    "profileQueryHostCn",
    "profileQueryHostCom",
    "passportSiteHostCn",
    "passportSiteHostCom",
    "passwordSiteHostCn",
    "passwordSiteHostCom",
    "userSiteHost",
    "accountEngineLoginHost",
    "accountEngineLoginHostHeader",
    "accountEngineProfileHttpsHost",
    "accountEngineProfileHost",
    "accountEngineProfileHostHeader",
    "accountCacheKey",
    "accountEncKey",
    "accountExtraCaFile",
    "fileSyncHost",
    "transferHost",
    "pushHost",
    "deviceHost",
    "bookmarkSyncHost",
    "tabsPageHost",
    "addOnSyncHost",
    "addOnAppGuid",
    "transferBlockKey",
    "productSiteAddressHans",
    "productSiteAddressIntl",
    "statisticsUploadHost",
    "statisticsPingHost",
    "wifiCheckHost",
    "statisticsVerificationText",
};

class ServiceSettingsTest : public VLTestHome { };

TEST_F(ServiceSettingsTest, TheResourceHoldsExactlyTheDocumentedKeysAsTexts)
{
    const QVariantMap defaults = VLBundle::propertyListResource("ServiceSettings").toMap();
    QStringList documented;
    for (const char *key : kKeys)
        documented.append(key);
    // QVariantMap hands out its keys in ascending order, so the documented list has to be sorted
    // the same way before the two can be compared. The comparison catches missing, extra and
    // doubled keys alike.
    documented.sort();
    EXPECT_EQ(defaults.keys(), documented);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        EXPECT_EQ(it.value().metaType().id(), QMetaType::QString) << it.key().toStdString();
    // Kept in the form Foundation writes.
    EXPECT_EQ(VLPropertyList::toXml(defaults), VLBundle::dataForResource("ServiceSettings", "plist"));
}

TEST_F(ServiceSettingsTest, NoHostOfTheMakerIsBuiltIn)
{
    for (const char *key : kKeys) {
        const QString name(key);
        // The two search templates ship with a value and have their own test below.
        if (name.startsWith("searchSuggest"))
            continue;
        // A valid but empty value means the key is present and left blank. The text alone could
        // not tell that from an unknown key, which also reads as empty.
        EXPECT_TRUE(VLServiceSettings::value(name).isValid()) << key;
        EXPECT_TRUE(VLServiceSettings::stringValue(name).isEmpty()) << key;
    }
}

TEST_F(ServiceSettingsTest, SearchSuggestionsUsePublicEnginesOverHttps)
{
    const struct {
        const char *key;
        const char *pathAndQuery;
    } cases[] = {
        { "searchSuggestHansTemplate",
            "/su?wd={SEARCH_TERMS}&action=opensearch&ie=utf-8&from=1097d_w1&cb=window.bdsug.sug" },
        { "searchSuggestIntlTemplate", "/complete/search?output=opera&q={SEARCH_TERMS}&hl={LANG}" },
    };
    for (const auto &c : cases) {
        const QString value = VLServiceSettings::stringValue(c.key);
        const QUrl url(value);
        EXPECT_EQ(url.scheme(), "https") << c.key;
        EXPECT_FALSE(url.host().isEmpty()) << c.key;
        EXPECT_TRUE(value.endsWith(c.pathAndQuery)) << c.key;
        // The ending alone would still accept a port, a user name or an extra path in front of it.
        // Rebuilding the address from the scheme, the bare host and the expected tail rules these
        // out.
        EXPECT_EQ(value, "https://" + url.host() + c.pathAndQuery) << c.key;
    }
}

TEST_F(ServiceSettingsTest, AnOverrideWinsAndIsKeptInTheUserDefaults)
{
    VLServiceSettings::setOverride("feedbackHost", "http://127.0.0.1:4321");
    VLServiceSettings::setOverride("accountEncKey", "0123456789abcdef");
    EXPECT_EQ(VLServiceSettings::stringValue("feedbackHost"), "http://127.0.0.1:4321");
    // The stored dictionary holds just the two overrides; the shipped defaults are not copied into
    // it.
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().dictionaryForKey("ServiceSettings"),
        (QVariantMap {
            { "feedbackHost", "http://127.0.0.1:4321" }, { "accountEncKey", "0123456789abcdef" } }));

    // The override has to outlive the shared defaults object, so it is read again after a reset.
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(VLServiceSettings::stringValue("accountEncKey"), "0123456789abcdef");

    // An empty override switches off a service that has a default.
    VLServiceSettings::setOverride("searchSuggestIntlTemplate", "");
    EXPECT_TRUE(VLServiceSettings::stringValue("searchSuggestIntlTemplate").isEmpty());

    // A null value removes an override, unlike the empty text above, which counts as an override
    // and hides the default. After the removal the search template shows its shipped address
    // again.
    VLServiceSettings::setOverride("feedbackHost", QVariant());
    VLServiceSettings::setOverride("accountEncKey", QVariant());
    VLServiceSettings::setOverride("searchSuggestIntlTemplate", QVariant());
    EXPECT_TRUE(VLServiceSettings::stringValue("feedbackHost").isEmpty());
    EXPECT_TRUE(VLServiceSettings::stringValue("searchSuggestIntlTemplate").startsWith("https://"));
    // Once the last override is gone the dictionary itself is removed too, not left behind empty.
    EXPECT_FALSE(VLUserDefaults::standardUserDefaults().objectForKey("ServiceSettings").isValid());
}

TEST_F(ServiceSettingsTest, UnknownKeysReadAsNullAndValuesAreNeverLogged)
{
    // The handler must be a plain function pointer, so the lambda cannot capture anything; a
    // static list is reachable without a capture. Being static, it keeps its contents when the
    // test is repeated in one process, hence the clear().
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.append(message); });

    VLServiceSettings::setOverride("transferBlockKey", "secret-key-text!");
    EXPECT_EQ(VLServiceSettings::stringValue("transferBlockKey"), "secret-key-text!");
    EXPECT_FALSE(VLServiceSettings::value("noSuchSetting").isValid());
    EXPECT_TRUE(VLServiceSettings::stringValue("noSuchSetting").isEmpty());
    VLServiceSettings::setOverride("transferBlockKey", QVariant());

    // The old handler goes back before the assertions, because a failing ASSERT leaves the
    // function at once and would keep the recording handler installed.
    qInstallMessageHandler(previous);
    ASSERT_FALSE(messages.isEmpty());
    // The unknown key must be named by the very first message, so setting and reading the key text
    // before it logged nothing.
    EXPECT_TRUE(messages.first().contains("noSuchSetting"));
    for (const QString &message : messages)
        EXPECT_FALSE(message.contains("secret")) << message.toStdString();
}

} // namespace
