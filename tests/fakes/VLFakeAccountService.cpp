/*
 * Plays an account service for tests: sign-in, sign-up, codes for mobile numbers, an encrypted
 * profile query, avatars and a few web pages. The constructor binds paths to handler methods, the
 * account calls under both /cn and /com, while a second server, m_pages, gives the web pages.
 * Handlers and the test's setters and getters share accounts, codes, pictures and forced answers
 * under m_stateMutex. A mobile sign-up needs the code that verifyCode() issued, and the profile
 * calls need the uid and key that login() hands out. uploadAvatar() only stores a picture and
 * returns its link; modify() puts a link into the profile.
 */
#include "tests/fakes/VLFakeAccountService.h"

#include "tests/fakes/LoopbackTlsOrigin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/evp.h>

namespace {

constexpr int kCodeLifetimeSeconds = 600;
constexpr int kCodeRequestsPerMinute = 3;
const QByteArray kDataPrefix = "data:image/jpg;base64,";

// The text is twice as long as the count of bytes: randomHex(8) gives 16 characters, just the key
// length cipher() works with.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char &c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

// Lower-case hex of the SHA-256 of the UTF-8 text. login() compares it as text with what the
// client sends, so case matters.
QString hashOf(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

VLFakeHttpResponse json(const QJsonObject &object)
{
    return VLFakeHttpResponse::text(
        200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json; charset=utf-8");
}

// A refusal is still HTTP 200; the client has to read code, where the form handlers put 0 for
// success.
VLFakeHttpResponse refusal(int code, const char *word)
{
    return json({ { "code", code }, { "msg", word } });
}

// A missing field comes out empty, the same as one sent empty, so callers test for emptiness only.
QString field(const QUrlQuery &form, const char *name)
{
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// AES-128 in ECB mode, in either direction and without padding, so the input must be whole blocks
// of 16 bytes; encrypt() and decrypt() see to that. An empty result means failure.
QByteArray cipher(const QByteArray &in, const QByteArray &key, bool encrypt)
{
    // A longer key is cut to 16 bytes and a shorter one filled up with zero bytes: a key of 10
    // gets 6 of them.
    QByteArray keyBytes = key.left(16);
    keyBytes.resize(16, '\0');
    // One block more than the input, as room for the cipher; the resize at the end cuts it to the
    // bytes really written.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int written = 0;
    int last = 0;
    const bool ok
        = EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr,
              reinterpret_cast<const unsigned char *>(keyBytes.constData()), nullptr, encrypt ? 1 : 0)
        && EVP_CIPHER_CTX_set_padding(context, 0)
        && EVP_CipherUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
            reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()))
        && EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &last);
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return QByteArray();
    out.resize(written + last);
    return out;
}

} // namespace

// Fills the text with zero bytes to a whole block: 20 bytes become 32, while 32 stay 32. The true
// length is not kept, so the reader must cut at the first zero byte, as query() does with a
// request.
QByteArray VLFakeAccountService::encrypt(const QByteArray &plain, const QByteArray &key)
{
    QByteArray filled = plain;
    if (filled.size() % 16)
        filled.append(QByteArray(16 - filled.size() % 16, '\0'));
    return cipher(filled, key, true);
}

// The zero fill stays in the result. Data that is not whole blocks gives an empty array, the same
// as a cipher failure.
QByteArray VLFakeAccountService::decrypt(const QByteArray &data, const QByteArray &key)
{
    if (data.size() % 16)
        return QByteArray();
    return cipher(data, key, false);
}

VLFakeAccountService::VLFakeAccountService()
    : m_encKey(randomHex(8))
    , m_pages(std::make_unique<VLFakeHttpServer>())
{
    // Wraps a method in a callable that holds this, so no route may run once the object is gone.
    const auto bind = [this](VLFakeHttpResponse (VLFakeAccountService::*f)(const VLFakeHttpRequest &)) {
        return [this, f](const VLFakeHttpRequest &r) { return (this->*f)(r); };
    };
    for (const QByteArray &region : { QByteArray("/cn"), QByteArray("/com") }) {
        route("POST", region + "/v2/login", bind(&VLFakeAccountService::login));
        route("POST", region + "/profile/register", bind(&VLFakeAccountService::signUp));
        route("POST", region + "/profile/getMobileVcode", bind(&VLFakeAccountService::verifyCode));
        route("POST", region + "/profile/getCountryName", bind(&VLFakeAccountService::countryName));
        route("POST", region + "/profile/uploadavatar", bind(&VLFakeAccountService::uploadAvatar));
        route("POST", region + "/profile/modify", bind(&VLFakeAccountService::modify));
        route("POST", region + "/query/vl3/query", bind(&VLFakeAccountService::query));
    }
    route("GET", "/avatars/", bind(&VLFakeAccountService::avatar));
    route("GET", "/_fake/vcode", bind(&VLFakeAccountService::issuedCode));
    // page() sorts the paths by itself and answers 404 to those it does not know.
    m_pages->route("GET", "/", bind(&VLFakeAccountService::page));
}

// Both servers stop before any member is destroyed, since their handlers reach the mutex and the
// tables through this.
VLFakeAccountService::~VLFakeAccountService()
{
    m_pages->stop();
    stop();
}

// Each call makes a new certificate, so a file from writeCertificate() fits only the start before
// it. The TLS configuration is set on this server alone and before it starts; m_pages gets none,
// which is why pageBase() gives http addresses.
bool VLFakeAccountService::startTls(quint16 port)
{
    QSslConfiguration configuration;
    if (!LoopbackTlsOrigin::makeServerConfiguration(configuration, m_certificatePem))
        return false;
    setSslConfiguration(configuration);
    return start(port) && m_pages->start();
}

// Call it after startTls(), which fills m_certificatePem.
bool VLFakeAccountService::writeCertificate(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_certificatePem) != m_certificatePem.size())
        return false;
    return true;
}

QString VLFakeAccountService::pageBase(const QString &host) const
{
    return QStringLiteral("http://%1:%2").arg(host).arg(m_pages->port());
}

// Points a client at this fake. Call it after startTls(), since the page addresses carry the port
// of m_pages. caPath is passed on as it stands: writing the certificate there is the caller's
// task.
QVariantMap VLFakeAccountService::clientSettings(const QString &caPath) const
{
    QVariantMap settings {
        { "accountExtraCaFile", caPath },
        { "accountEncKey", m_encKey },
        { "userSiteHost", pageBase() },
        { "accountEngineLoginHost", signInBase("cn") },
        { "accountEngineLoginHostHeader", "127.0.0.1" },
        { "accountEngineProfileHttpsHost", profileBase("cn") },
        { "accountEngineProfileHost", profileBase("cn") },
        { "accountEngineProfileHostHeader", "127.0.0.1" },
    };
    for (const QString &region : { QStringLiteral("cn"), QStringLiteral("com") }) {
        // The keys differ by region only in their ending: cn gives accountHostCn, com gives
        // accountHostCom.
        const QString suffix = region == QLatin1String("cn") ? QStringLiteral("Cn") : QStringLiteral("Com");
        settings.insert("accountHost" + suffix, signInBase(region));
        settings.insert("profileHost" + suffix, profileBase(region));
        settings.insert("profileQueryHost" + suffix, queryBase(region));
        // Each region has a host name of its own, cn.localhost or com.localhost, so that a browser
        // keeps their cookies apart although one page server answers for both.
        settings.insert("accountCookieDomain" + suffix, region + QStringLiteral(".localhost"));
        settings.insert("passportSiteHost" + suffix, pageBase(region + QStringLiteral(".localhost")));
        settings.insert("passwordSiteHost" + suffix, pageBase(region + QStringLiteral(".localhost")));
    }
    return settings;
}

QList<VLFakeHttpRequest> VLFakeAccountService::pageRequests() const
{
    return m_pages->requests();
}

// Skips the checks of signUp(): any name, password and region will do. password is the plain text,
// hashed here. A name already present gets a new account in place of the old one, with another uid
// and key.
qint64 VLFakeAccountService::addAccount(const QString &name, const QString &password, const QString &region)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    Account account;
    account.uid = m_nextUid++;
    account.passwordHash = hashOf(password);
    account.key = randomHex(16);
    account.vorAuth = randomHex(20);
    account.region = region;
    account.nickname = name;
    m_accounts.insert(name, account);
    return account.uid;
}

// Gives a copy, so the caller can read it without the lock; later changes do not show in it.
std::optional<VLFakeAccountService::Account> VLFakeAccountService::account(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_accounts.constFind(name);
    if (it == m_accounts.cend())
        return std::nullopt;
    return *it;
}

// Takes over only the fields a profile query shows. The uid, password hash, keys and region in
// profile are ignored, so a client that is signed in stays so. An unknown name changes nothing.
void VLFakeAccountService::setProfile(const QString &name, const Account &profile)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto it = m_accounts.find(name);
    if (it == m_accounts.end())
        return;
    it->nickname = profile.nickname;
    it->avatarUrl = profile.avatarUrl;
    it->grade = profile.grade;
    it->onlineTime = profile.onlineTime;
    it->point = profile.point;
    it->status = profile.status;
    it->updateTime = profile.updateTime;
}

// While a body is set, login() gives it to each request before any check, and the signed-in
// callback is not called. nullopt brings back the normal answers.
void VLFakeAccountService::setLoginAnswer(std::optional<QByteArray> body)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_loginAnswer = std::move(body);
}

void VLFakeAccountService::setAnswer(const QByteArray &path, std::optional<VLFakeHttpResponse> response)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (response)
        m_answers.insert(path, *response);
    else
        m_answers.remove(path);
}

// The caller must hold m_stateMutex. A key matches the end of the path, so "/profile/modify"
// covers both /cn/profile/modify and /com/profile/modify. Where several keys fit, the first in the
// table's order wins.
std::optional<VLFakeHttpResponse> VLFakeAccountService::answerOverride(const QByteArray &path) const
{
    for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it) {
        if (path.endsWith(it.key()))
            return it.value();
    }
    return std::nullopt;
}

void VLFakeAccountService::setQueryMode(QueryMode mode)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_queryMode = mode;
}

void VLFakeAccountService::setStableAvatarUrl(bool stable)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_stableAvatarUrl = stable;
}

void VLFakeAccountService::setAvatarMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_avatarMissing = missing;
}

// An empty code brings back random ones. Codes already issued keep their value.
void VLFakeAccountService::setVerificationCode(const QString &code)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_fixedCode = code;
}

// The key is country, one space, mobile, as in verifyCode(). A pair that has no code gives an
// empty string.
QString VLFakeAccountService::verificationCode(const QString &country, const QString &mobile) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_codes.value(country + QLatin1Char(' ') + mobile).code;
}

// With an empty name countryName() answers code 1 instead of a name.
void VLFakeAccountService::setCountryName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_countryName = name;
}

void VLFakeAccountService::setCodeIssued(
    std::function<void(const QString &, const QString &, const QString &)> f)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_codeIssued = std::move(f);
}

void VLFakeAccountService::setSignedIn(std::function<void(const QString &, const QString &)> f)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_signedIn = std::move(f);
}

VLFakeHttpResponse VLFakeAccountService::login(const VLFakeHttpRequest &request)
{
    // Copied under the lock but called after it is released: the callback may then use this
    // object's own methods, which take the same mutex and would otherwise block.
    std::function<void(const QString &, const QString &)> signedIn;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    VLFakeHttpResponse answer;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_loginAnswer)
            return VLFakeHttpResponse::text(200, *m_loginAnswer, "application/json");
        if (!request.header("content-type").startsWith("application/json"))
            return VLFakeHttpResponse::text(415, "<html><body>unsupported</body></html>", "text/html");
        const auto found = m_accounts.constFind(body.value("account").toString());
        if (found == m_accounts.cend())
            return json({ { "result", 103 }, { "message", "account not found" } });
        // The client sends the hash, not the password, so it is compared as it came; signUp() on
        // the other hand gets the password itself.
        if (found->passwordHash != body.value("password").toString())
            return json({ { "result", 102 }, { "message", "wrong password" } });
        // The region is the one stored with the account, not the one in the request's path: a cn
        // account that signs in under /com still gets cn.
        answer = json({ { "result", 1 }, { "user_id", found->uid }, { "key", found->key },
            { "vorauth", found->vorAuth }, { "region_domain", found->region } });
        signedIn = m_signedIn;
    }
    if (signedIn)
        signedIn(body.value("account").toString(), body.value("app").toString());
    return answer;
}

VLFakeHttpResponse VLFakeAccountService::signUp(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (auto answer = answerOverride(request.path))
        return *answer;
    const QUrlQuery form = request.form();
    const QString type = field(form, "accounttype");
    const QString password = field(form, "password");
    QString name;
    if (type == QLatin1String("mobile")) {
        name = field(form, "mobile");
        if (name.isEmpty() || field(form, "country").isEmpty())
            return refusal(1, "param_error");
        // A code holds for its country and number together; the same number under another country
        // finds none.
        const auto pending = m_codes.constFind(field(form, "country") + QLatin1Char(' ') + name);
        if (pending == m_codes.cend() || pending->code != field(form, "mobilecode"))
            return refusal(7, "mobilecode_error");
        if (pending->expires < QDateTime::currentDateTimeUtc())
            return refusal(6, "mobilecode_expired");
        if (m_accounts.contains(name))
            return refusal(4, "mobile_exist");
    } else if (type == QLatin1String("email")) {
        name = field(form, "email");
        // Deliberately loose: one @ with something on both sides and no blanks, so a@b passes.
        static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
        if (!address.match(name).hasMatch())
            return refusal(2, "email_error");
        if (m_accounts.contains(name))
            return refusal(3, "email_exist");
    } else {
        return refusal(1, "param_error");
    }
    // Both ends are allowed, 6 and 20. This comes after the checks of the name and code, so a
    // request with several errors is told of those first.
    if (password.size() < 6 || password.size() > 20)
        return refusal(5, "password_error");
    Account account;
    account.uid = m_nextUid++;
    account.passwordHash = hashOf(password);
    account.key = randomHex(16);
    account.vorAuth = randomHex(20);
    // Any path that does not begin with /cn/ counts as com.
    account.region = request.path.startsWith("/cn/") ? QStringLiteral("cn") : QStringLiteral("com");
    account.nickname = name;
    m_accounts.insert(name, account);
    return json({ { "code", 0 }, { "id", account.uid } });
}

VLFakeHttpResponse VLFakeAccountService::verifyCode(const VLFakeHttpRequest &request)
{
    // Filled under the lock for the callback, which runs after it is released and so may call
    // verificationCode() and the other locking methods.
    std::function<void(const QString &, const QString &, const QString &)> issued;
    QString country;
    QString mobile;
    QString code;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (auto answer = answerOverride(request.path))
            return *answer;
        const QUrlQuery form = request.form();
        country = field(form, "country");
        mobile = field(form, "mobile");
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        static const QRegularExpression countryCode(QStringLiteral("^[0-9]{1,4}$"));
        if (!digits.match(mobile).hasMatch())
            return refusal(2, "mobile_error");
        if (!countryCode.match(country).hasMatch())
            return refusal(6, "country_unsupported");
        if (m_accounts.contains(mobile))
            return refusal(3, "mobile_exists");
        // Creates the entry at a first request. The checks above come first, so a malformed or
        // registered number leaves none behind.
        PendingCode &pending = m_codes[country + QLatin1Char(' ') + mobile];
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A sliding minute: after requests at 0, 10 and 20 seconds one at 30 is refused, while at
        // 60 the first has dropped out and a new one passes. Refused requests are not recorded, so
        // they do not lengthen the wait, and the code issued before stays as it was.
        pending.requests.removeIf([&](const QDateTime &t) { return t.secsTo(now) >= 60; });
        if (pending.requests.size() >= kCodeRequestsPerMinute)
            return refusal(4, "limit_times");
        pending.requests.append(now);
        // The upper bound is exclusive, so a random code has six digits and no leading zero. It
        // replaces the pair's earlier code and starts the lifetime anew.
        pending.code = m_fixedCode.isEmpty()
            ? QString::number(QRandomGenerator::global()->bounded(100000, 1000000))
            : m_fixedCode;
        pending.expires = now.addSecs(kCodeLifetimeSeconds);
        code = pending.code;
        issued = m_codeIssued;
    }
    if (issued)
        issued(country, mobile, code);
    return json({ { "code", 0 } });
}

VLFakeHttpResponse VLFakeAccountService::countryName(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (auto answer = answerOverride(request.path))
        return *answer;
    if (m_countryName.isEmpty())
        return json({ { "code", 1 } });
    return json({ { "code", 0 }, { "name", m_countryName } });
}

// Finds the account whose uid and key both match the form, or null, also where uid is no number.
// It walks the whole table because that is keyed by name. The caller must hold m_stateMutex, and
// keep it as long as it uses the pointer, which leads into m_accounts.
VLFakeAccountService::Account *VLFakeAccountService::signedAccount(const QUrlQuery &form)
{
    bool ok = false;
    const qint64 uid = field(form, "uid").toLongLong(&ok);
    if (!ok)
        return nullptr;
    for (Account &account : m_accounts) {
        if (account.uid == uid && account.key == field(form, "hashkey"))
            return &account;
    }
    return nullptr;
}

// Takes a frame made of a header, a blank line and encrypted JSON, and answers in the form
// m_queryMode asks for. Its errors are unencrypted frames with HTTP 200, whatever the mode.
VLFakeHttpResponse VLFakeAccountService::query(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const auto error = [](const char *message) {
        return VLFakeHttpResponse::text(
            200, "ENC:0\r\n\r\n{\"error\":\"" + QByteArray(message) + "\"}", "application/octet-stream");
    };
    // The body is "data=<percent-encoded Base64>" and nothing else.
    if (!request.body.startsWith("data=") || request.body.contains('&'))
        return error("no data");
    // The 5 skips "data=". A character that is not Base64 makes the whole result empty, which then
    // ends as "no frame".
    const QByteArray frame = QByteArray::fromBase64(
        QByteArray::fromPercentEncoding(request.body.mid(5)), QByteArray::AbortOnBase64DecodingErrors);
    // The first blank line is the border; the encrypted bytes after it may hold the same four
    // bytes by chance.
    const int split = frame.indexOf("\r\n\r\n");
    if (split < 0 || frame.left(split) != "ENC:1")
        return error("no frame");
    const QByteArray cipherText = frame.mid(split + 4);
    if (cipherText.size() % 16)
        return error("length");
    // The 16 hex characters themselves are the key, not the 8 bytes they spell. The fill is cut at
    // the first zero byte, which JSON text does not contain.
    QByteArray plain = decrypt(cipherText, m_encKey.toUtf8());
    if (const int nul = plain.indexOf('\0'); nul >= 0)
        plain.truncate(nul);
    const QJsonObject asked = QJsonDocument::fromJson(plain).object();
    const QJsonValue uidValue = asked.value("user_id");
    Account *account = nullptr;
    for (Account &candidate : m_accounts) {
        // user_id must be a JSON number; the same digits sent as a string match no account.
        if (uidValue.isDouble() && candidate.uid == qint64(uidValue.toDouble())
            && candidate.key == asked.value("key").toString())
            account = &candidate;
    }
    if (!account)
        return error("not signed in");
    const QByteArray profile = QJsonDocument(QJsonObject {
                                                 { "Avatarurl", account->avatarUrl },
                                                 { "Grade", account->grade },
                                                 { "OnlineTime", account->onlineTime },
                                                 { "Point", account->point },
                                                 { "Status", account->status },
                                                 { "UpdateTime", account->updateTime },
                                                 { "Nickname", account->nickname },
                                             })
                                   .toJson(QJsonDocument::Compact);
    QByteArray answer;
    switch (m_queryMode) {
    case QueryMode::Encrypted:
        answer = "ENC:1\r\n\r\n" + encrypt(profile, m_encKey.toUtf8());
        break;
    case QueryMode::Plain:
        answer = "ENC:0\r\n\r\n" + profile;
        break;
    // Here and in NoHeader the profile is left readable, so only the header can make a client
    // refuse the answer.
    case QueryMode::UnknownHeader:
        answer = "ENC:2\r\n\r\n" + profile;
        break;
    case QueryMode::NoHeader:
        answer = "Other:0\r\n\r\n" + profile;
        break;
    case QueryMode::BlankLineInBody:
        // The closing brace is taken off, a Note with a blank line inside is added and the object
        // is closed again. A client that splits anywhere but at the first blank line gets a broken
        // body.
        answer = "ENC:0\r\n\r\n" + profile.left(profile.size() - 1) + ",\"Note\":\"a\r\n\r\nb\"}";
        break;
    }
    return VLFakeHttpResponse::text(200, answer, "application/octet-stream");
}

VLFakeHttpResponse VLFakeAccountService::uploadAvatar(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (auto answer = answerOverride(request.path))
        return *answer;
    const QUrlQuery form = request.form();
    Account *account = signedAccount(form);
    // The key has to come twice: as hashkey, which signedAccount() checks, and as key. An unknown
    // account and a wrong key get the same refusal.
    if (!account || field(form, "key") != account->key)
        return refusal(2, "key_error");
    const QByteArray data = field(form, "avatar_file").toLatin1();
    if (!data.startsWith(kDataPrefix))
        return refusal(3, "param_error");
    const QByteArray jpeg
        = QByteArray::fromBase64(data.mid(kDataPrefix.size()), QByteArray::AbortOnBase64DecodingErrors);
    if (!jpeg.startsWith("\xFF\xD8\xFF") || !jpeg.endsWith("\xFF\xD9"))
        return refusal(4, "image_error");
    // With a stable address account 7 has 7.jpg, and a new upload replaces the picture behind the
    // same link. Otherwise a counter shared by all accounts makes each link new, such as 7-1.jpg
    // and then 7-2.jpg.
    const QString name = m_stableAvatarUrl ? QStringLiteral("%1.jpg").arg(account->uid)
                                           : QStringLiteral("%1-%2.jpg").arg(account->uid).arg(++m_uploads);
    m_avatars.insert(name, jpeg);
    return json({ { "code", 0 }, { "avatar_link", baseUrl() + QStringLiteral("/avatars/") + name } });
}

VLFakeHttpResponse VLFakeAccountService::modify(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (auto answer = answerOverride(request.path))
        return *answer;
    const QUrlQuery form = request.form();
    Account *account = signedAccount(form);
    if (!account)
        return refusal(2, "key_error");
    // Stored as sent: it need not be a link uploadAvatar() gave, and an empty or absent one clears
    // the picture.
    account->avatarUrl = field(form, "avatar_link");
    return json({ { "code", 0 } });
}

VLFakeHttpResponse VLFakeAccountService::avatar(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (auto answer = answerOverride(request.path))
        return *answer;
    // What follows the prefix is the name uploadAvatar() stored: /avatars/7-1.jpg looks up
    // 7-1.jpg.
    const QString name = QString::fromUtf8(request.path.mid(QByteArray("/avatars/").size()));
    // The switch hides the pictures without removing them, so they are back once it is off.
    if (m_avatarMissing || !m_avatars.contains(name))
        return VLFakeHttpResponse::text(404, "<html><body>not found</body></html>", "text/html");
    return VLFakeHttpResponse::text(200, m_avatars.value(name), "image/jpeg");
}

VLFakeHttpResponse VLFakeAccountService::issuedCode(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Must be built just as in verifyCode(), with the single space, or no code is found. The
    // values come from the address, not from a form.
    const QString key = request.query.queryItemValue("country", QUrl::FullyDecoded) + QLatin1Char(' ')
        + request.query.queryItemValue("mobile", QUrl::FullyDecoded);
    if (!m_codes.contains(key))
        return VLFakeHttpResponse::text(404, "no code");
    return VLFakeHttpResponse::text(200, m_codes.value(key).code.toUtf8());
}

VLFakeHttpResponse VLFakeAccountService::page(const VLFakeHttpRequest &request)
{
    // Only text is escaped; title goes into the page as it is, so keep it to fixed strings.
    const auto html = [](const QByteArray &title, const QByteArray &text) {
        return VLFakeHttpResponse::text(200,
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
                + "</title></head><body><p id=\"text\">" + QString::fromUtf8(text).toHtmlEscaped().toUtf8()
                + "</p></body></html>",
            "text/html; charset=utf-8");
    };
    if (request.path == "/whoami") {
        QByteArray vorAuth;
        // Cookies are parted by a semicolon and a space, hence the trimming; should the name come
        // twice, the last value counts.
        for (const QByteArray &pair : request.header("cookie").split(';')) {
            const QByteArray trimmed = pair.trimmed();
            if (trimmed.startsWith("VORAUTH="))
                vorAuth = trimmed.mid(8);
        }
        QString who;
        std::lock_guard<std::mutex> lock(m_stateMutex);
        for (auto it = m_accounts.cbegin(); it != m_accounts.cend(); ++it) {
            if (!vorAuth.isEmpty() && it->vorAuth.toUtf8() == vorAuth)
                who = it.key();
        }
        // Three outcomes: no cookie gives "nobody", a known value gives "user " and the account's
        // name, and an unknown value gives "user " with nothing after it.
        return html("whoami", vorAuth.isEmpty() ? QByteArray("nobody") : "user " + who.toUtf8());
    }
    if (request.path == "/new/recover.html")
        return html("Recover your password", "Enter the e-mail address or mobile number of your account.");
    if (request.path == "/convention.html")
        return html("User agreement", "The terms of the account service.");
    if (request.path == "/")
        return html("Change your password", "Sign in to change your password.");
    return VLFakeHttpResponse::text(404, "<html><body>not found</body></html>", "text/html");
}
