#pragma once

#include <QString>
#include <QVariant>

// The addresses of the maker's services and the keys or verification texts shared with them.
// Defaults come from the resource "ServiceSettings.plist"; a person or a test overrides a value
// with the user default "ServiceSettings" (a dictionary of the same keys). Readable before the
// settings store loads. No real host is built in: an empty host means the service is off and
// calls to it fail as a network error. Values are never logged. Thread-safe.
//
// Every value is a string. Unless said otherwise a "...Host" value is a base address: scheme,
// host and optional port, without a trailing "/" ("https://sync.example.com", or
// "http://127.0.0.1:41234" in a test); callers append the fixed paths. "Cn"/"Com" pairs are the
// two regions; callers pick by region ("cn" when the preferred language is "zh-Hans", or the
// user's region domain).
//
// Browser core
//   crashReportHost            crash collection service ("/bugcollect/bugreport.php")
//   feedbackHost               feedback service ("/feedback/feedback.php"); its host name is also
//                              compared with a page's document.domain
//   startPageHostCn            host name (with optional port, no scheme: the scheme is "http") of
//   startPageHostCom           the maker's tablet start page ("/branch/pad/") per region
//   searchSuggestHansTemplate  suggestion address template for "zh-Hans", with {SEARCH_TERMS}
//   searchSuggestIntlTemplate  suggestion address template for other languages, with
//                              {SEARCH_TERMS} and {LANG}; both are public search engines and
//                              default to their https endpoints
// Browsing data
//   updateConfigHost           configuration (update document) service ("/vovuvuradu/update.jsp")
//   appCenterHost              app-centre address ("/webapp/"; phone build only)
// Account
//   accountHostCn/Com          sign-in service ("/v2/login")
//   accountCookieDomainCn/Com  cookie domains of the account service (domain names)
//   profileHostCn/Com          profile service ("/register", "/getMobileVcode", "/modify", ...)
//   profileQueryHostCn/Com     profile query service ("/vl3/query", the ENC frame)
//   passportSiteHostCn/Com     passport site ("/new/recover.html")
//   passwordSiteHostCn/Com     password-change site (opened with no path)
//   userSiteHost               user site ("/convention.html", the user agreement)
//   accountEngineLoginHost     the older request engine's sign-in address ("/v2/login")
//   accountEngineLoginHostHeader    host name sent in its "host" header
//   accountEngineProfileHttpsHost   its profile service base for asynchronous requests (HTTPS)
//   accountEngineProfileHost        its profile service base for synchronous requests
//   accountEngineProfileHostHeader  host name sent in their "host" header
//   accountCacheKey            16-hexadecimal-character key text of the account cache archives
//   accountEncKey              16-character key text of the ENC frames
//   accountExtraCaFile         PEM file of further authorities that account requests trust (a
//                              test service's); verification itself is never off
// Sync and cloud services
//   fileSyncHost               storage (file-sync) service origin handed to the engine
//                              (VLCloudCSSHost)
//   transferHost               transfer and share service (VLCloudTransfileSHost)
//   pushHost                   push service: the whole web-socket address, scheme included
//                              (VLCloudPushSHost)
//   deviceHost                 device service (VLCloudDeviceUHost)
//   bookmarkSyncHost           bookmark sync service
//   tabsPageHost               cloud tabs page ("/?userid=...")
//   addOnSyncHost              add-on sync service address prefix (the caller's domain text
//                              completes it)
//   addOnAppGuid               add-on app GUID (36 characters, 8-4-4-4-12 hexadecimal)
//   transferBlockKey           16-character key text of the add-on sync blocks (the same text
//                              as accountEncKey)
//   productSiteAddressHans     product web-site address mailed by the cloud promotion page,
//   productSiteAddressIntl     for simplified Chinese and for other languages
// Settings and auxiliary services
//   statisticsUploadHost       usage statistics upload ("/ios/ueip/ipad")
//   statisticsPingHost         online ping ("/ios/ipad_browser/online?")
//   wifiCheckHost              public host name whose reachability over Wi-Fi gates the upload
//   statisticsVerificationText 15-character verification text of the ping digest
//
// Every maker's address, wifiCheckHost included, defaults to empty. The shared key texts, the
// GUID and the verification text are agreed with the maker's services and are not known here:
// they default to empty too, and a deployment supplies them as overrides. An unknown key reads
// as null and logs a warning naming the key.
class VLServiceSettings {
public:
    static QVariant value(const QString &key);
    static QString stringValue(const QString &key); // empty when unset
    // Stores an override in the user defaults (null removes it).
    static void setOverride(const QString &key, const QVariant &value);
};
