// Sign-up, verification code, country, profile and avatar against the fake account service.
#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountEncFrame.h"
#include "core/Account/VLAccountServiceAnswer.h"
#include "core/Utils/Utils.h"
#include "platform/VLFileWriter.h"
#include "tests/core/Account/AccountFakeFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QTest>

namespace {

// Compared as a whole map, so a success that carries one key more, such as an errorCode, does not
// pass for it.
const QVariantMap kYes { { "result", true } };

// Gives a square of one colour as JPEG bytes. JPEG is lossy even at quality 100, so a decoded
// pixel can differ a little from color; the tests therefore use a threshold (red above 200) or
// compare with these same bytes decoded again.
QByteArray jpeg(const QColor &color, int size = 32)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 100);
    return data;
}

// The picture as the screens read it: what the file writer still holds, else the file.
QImage shownPicture(const QString &path)
{
    // With neither held content nor a file, the empty array decodes to a null image. Its pixels
    // are an invalid colour, so a colour check on a missing picture fails.
    return QImage::fromData(VLFileWriter::contentOf(path).value_or(QByteArray()));
}

class AccountServicesTest : public AccountFakeFixture {
protected:
    QVariantMap signUp(
        const QString &account, const QString &password, const QString &country, const QString &code)
    {
        // run supplies the block and returns the result that reaches it. The check inside the
        // lambda comes right after the call, so a sign-up has to count as logging in from the
        // moment it is requested, without waiting for the answer.
        return run([&](VLAccountManager::ResultBlock block) {
            manager()->signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(
                account, password, country, code, std::move(block));
            EXPECT_TRUE(manager()->isLogining());
        });
    }
    QVariantMap verifyCode(const QString &mobile, const QString &country)
    {
        return run([&](VLAccountManager::ResultBlock block) {
            manager()->getVerifyCodeWithMobileCountryCodeResult(mobile, country, std::move(block));
        });
    }
    QVariantMap countryName()
    {
        return run([&](VLAccountManager::ResultBlock block) {
            manager()->getCountryNameWithResult(std::move(block));
        });
    }
    QVariantMap replaceAvatar(const QByteArray &picture)
    {
        return run([&](VLAccountManager::ResultBlock block) {
            manager()->replaceAvatarWithImageResult(picture, std::move(block));
        });
    }
    // The last request below a path, as the fake received it.
    VLFakeHttpRequest lastRequest(const QByteArray &suffix) const
    {
        // The iterators below point into this list, so it is held in a local for the whole search.
        const QList<VLFakeHttpRequest> requests = service.requests();
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            // Matching the end leaves the region out: "/register" finds "/cn/profile/register" as
            // well as "/com/profile/register".
            if (it->path.endsWith(suffix))
                return *it;
        }
        // Nothing matched: an empty request comes back, so the caller's comparison of path or
        // fields fails.
        return VLFakeHttpRequest();
    }
    static QStringList fieldNames(const VLFakeHttpRequest &request)
    {
        // The names keep the order of the body, so a comparison with a list pins the order of the
        // fields as well as their presence.
        QStringList names;
        for (const auto &item : request.form().queryItems())
            names.append(item.first);
        return names;
    }
    // Signs in an account of the fake, with a profile, and waits for the first avatar.
    void signInWithAvatar(const QString &name)
    {
        // The ASSERT macros return from the function they stand in, which is why this helper is
        // void. Each step needs the one before: the avatar belongs to the signed-in user, and the
        // notification comes only after the upload has led to a download.
        service.addAccount(name, "secret1", "cn");
        ASSERT_EQ(signIn(name, "secret1"), kYes);
        ASSERT_EQ(replaceAvatar(jpeg(Qt::red)), kYes);
        ASSERT_TRUE(waitForPosted(VLAccountAvatarDownloadedNotification));
    }
    QString avatarPath() const { return manager()->currentUser()->avatarFilePath; }
};

TEST_F(AccountServicesTest, SignUpByEmailAndByMobile)
{
    // Sign-up takes no region argument, so the region the language gives is expected in both the
    // request path and the new user.
    const QString byLanguage = VLAccountManager::languageRegion();
    // A country code without a verification code is an e-mail sign-up; "+" and "&" arrive as typed.
    const QVariantMap byEmail = signUp("a+b&c@example.com", "pass=1+2", "86", "  ");
    EXPECT_FALSE(manager()->isLogining());
    ASSERT_EQ(byEmail.value("result"), true);
    // The new user travels in the result as a VLUser inside the variant; its uid must be the one
    // the fake gave the account.
    const VLUser user = byEmail.value("object").value<VLUser>();
    EXPECT_EQ(user.uid, service.account("a+b&c@example.com")->uid);
    EXPECT_EQ(user.userName, "a+b&c@example.com");
    EXPECT_EQ(user.regionDomain, byLanguage);
    VLFakeHttpRequest request = lastRequest("/register");
    EXPECT_EQ(request.path, "/" + byLanguage.toUtf8() + "/profile/register");
    EXPECT_TRUE(request.header("content-type").startsWith("application/x-www-form-urlencoded"));
    // The country code 86 was passed in but must not show up here: an e-mail sign-up sends neither
    // country nor mobilecode.
    EXPECT_EQ(
        fieldNames(request), QStringList({ "ln", "accounttype", "email", "password", "app", "device" }));
    // Left unescaped, "+" would be read as a space and "&" would start a new field. So "a+b&c@"
    // goes out as "a%2Bb%26c%40", and the "&" at the end shows that the password stops after
    // "1%2B2".
    EXPECT_TRUE(request.body.contains("email=a%2Bb%26c%40example.com&password=pass%3D1%2B2&"));
    // The body carries the password itself, so the hash is made on the service's side; equality
    // shows that decoding the form gave back exactly "pass=1+2".
    EXPECT_EQ(service.account("a+b&c@example.com")->passwordHash, Utils::SHA256EncodeFromString("pass=1+2"));

    // By mobile: the code the service sent, then the sign-up with it.
    service.setVerificationCode("424242");
    EXPECT_EQ(verifyCode("13800000000", "86"), kYes);
    EXPECT_EQ(fieldNames(lastRequest("/getMobileVcode")),
        QStringList({ "ln", "mobile", "country", "app", "device" }));
    // The fake files codes under country and number together, so this also shows that the two
    // fields were not swapped on the way.
    EXPECT_EQ(service.verificationCode("86", "13800000000"), "424242");
    // A wrong code is refused, and the refusal must not spoil the right one: the next call signs
    // up the same number with 424242.
    EXPECT_EQ(signUp("13800000000", "secret1", "86", "111111").value("errorMessage"), "mobilecode_error");
    const QVariantMap byMobile = signUp("13800000000", "secret1", "86", "424242");
    EXPECT_EQ(byMobile.value("result"), true);
    // With a verification code present the same call sends mobile, country and mobilecode in place
    // of email.
    EXPECT_EQ(fieldNames(lastRequest("/register")),
        QStringList({ "ln", "accounttype", "mobile", "country", "mobilecode", "password", "app", "device" }));
    // The new account signs in.
    EXPECT_EQ(signIn("13800000000", "secret1"), kYes);
    // The uid reported by the sign-up has to be the one the sign-in gives, otherwise the two
    // answers are read differently.
    EXPECT_EQ(manager()->currentUserID(), byMobile.value("object").value<VLUser>().uid);
}

TEST_F(AccountServicesTest, AnswersOfTheSignUpFamily)
{
    // Source 0 marks an error raised on the client's side: a body that is empty or only white
    // space, like " \r\n", has nothing from the service to report.
    const QVariantMap emptyAnswer { { "result", false }, { "errorCode", 1 },
        { "errorMessage", "empty response" }, { "errorSource", 0 } };
    // A body that is not JSON gives source 1 without a code or a message. The HTTP status makes no
    // difference: the 502 page and the portal page sent with 200 end the same way.
    const QVariantMap unreadable { { "result", false }, { "errorSource", 1 } };
    // Each row replaces the answer of one path and names the complete result. A code may be a
    // number or a string: "4" is reported as 4. An answer "{}" without any code is a success for
    // the verification code. A refused country request reports "server_error" whatever msg said,
    // here "busy", while the other two pass msg on.
    const struct {
        const char *name;
        QByteArray path;
        VLFakeHttpResponse answer;
        QVariantMap expected;
    } cases[] = {
        { "sign-up refused", "/register", VLFakeHttpResponse::text(200, R"({"code":3,"msg":"email_exist"})"),
            { { "result", false }, { "errorCode", 3 }, { "errorMessage", "email_exist" },
                { "errorSource", 1 } } },
        { "sign-up blank", "/register", VLFakeHttpResponse::text(200, " \r\n"), emptyAnswer },
        { "sign-up error page", "/register",
            VLFakeHttpResponse::text(502, "<html>bad gateway</html>", "text/html"), unreadable },
        { "code error page", "/getMobileVcode",
            VLFakeHttpResponse::text(200, "<html>portal</html>", "text/html"), unreadable },
        { "code blank", "/getMobileVcode", VLFakeHttpResponse::text(200, ""), emptyAnswer },
        { "code without a code", "/getMobileVcode", VLFakeHttpResponse::text(200, "{}"), kYes },
        { "code refused", "/getMobileVcode",
            VLFakeHttpResponse::text(200, R"({"code":"4","msg":"limit_times"})"),
            { { "result", false }, { "errorCode", 4 }, { "errorMessage", "limit_times" },
                { "errorSource", 1 } } },
        { "country refused", "/getCountryName", VLFakeHttpResponse::text(200, R"({"code":1,"msg":"busy"})"),
            { { "result", false }, { "errorCode", 1 }, { "errorMessage", "server_error" },
                { "errorSource", 1 } } },
        { "country", "/getCountryName", VLFakeHttpResponse::text(200, R"({"code":0,"name":"中国"})"),
            { { "result", true }, { "name", "中国" } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.setAnswer(c.path, c.answer);
        // The path picks the call to make. The sign-up goes by e-mail, as country and code are
        // null strings.
        if (c.path == "/register")
            EXPECT_EQ(signUp("ann@example.com", "secret1", QString(), QString()), c.expected);
        else if (c.path == "/getMobileVcode")
            EXPECT_EQ(verifyCode("13800000000", "86"), c.expected);
        else
            EXPECT_EQ(countryName(), c.expected);
        // Taking the canned answer away gives the path back to the fake's own handling, so no row
        // leaks into the next one or into the checks after the loop.
        service.setAnswer(c.path, std::nullopt);
    }
    // A success without an id gives a user without a uid.
    service.setAnswer("/register", VLFakeHttpResponse::text(200, R"({"code":"0"})"));
    const QVariantMap noId = signUp("ann@example.com", "secret1", QString(), QString());
    EXPECT_EQ(noId.value("result"), true);
    // The uid stays unset and does not become 0, which could be taken for a real id. The user name
    // comes from the call, as the answer names none.
    EXPECT_FALSE(noId.value("object").value<VLUser>().uid);
    EXPECT_EQ(noId.value("object").value<VLUser>().userName, "ann@example.com");
    service.setAnswer("/register", std::nullopt);
    // The service's own country answer, and a failed request: source 2, no code.
    EXPECT_EQ(countryName(), (QVariantMap { { "result", true }, { "name", "China" } }));
    // Stopping comes last, since no request is answered after it.
    service.stop();
    const QVariantMap offline = verifyCode("13800000000", "86");
    // Source 2 tells a request that got no answer from one the service refused (1) and from an
    // empty answer (0).
    EXPECT_EQ(offline.value("errorSource"), 2);
    EXPECT_FALSE(offline.contains("errorCode"));
}

TEST_F(AccountServicesTest, TheAnswerTextFollowsTheDeclaredCharacterSet)
{
    // The flag in the third column forces UTF-8 over the declared set: the last row would
    // otherwise read "cafÃ©". Without it the declared set decides, in quotes or not, and an
    // unknown name falls back to UTF-8, which turns C3 A9 into one "é".
    const struct {
        QByteArray body;
        QByteArray contentType;
        bool utf8;
        QString text;
    } cases[] = {
        { "caf\xE9", "text/plain", false, QStringLiteral("café") }, // none named: ISO-8859-1
        { "caf\xC3\xA9", "application/json; charset=UTF-8", false, QStringLiteral("café") },
        { "\xD6\xD0\xB9\xFA", "text/html; charset=\"GBK\"", false, QStringLiteral("中国") },
        { "caf\xC3\xA9", "text/plain; charset=no-such-set", false, QStringLiteral("café") },
        { "caf\xC3\xA9", "text/plain; charset=ISO-8859-1", true, QStringLiteral("café") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLAccountForm::decodeText(c.body, c.contentType, c.utf8), c.text)
            << c.contentType.constData();
}

TEST_F(AccountServicesTest, TheProfileArrivesInTheEncryptedFrame)
{
    service.addAccount("ann", "secret1", "com");
    VLFakeAccountService::Account profile;
    // The quotes have to survive being escaped in JSON, encrypted, decrypted and parsed.
    profile.nickname = "Ann \"the first\"";
    profile.grade = 3;
    profile.onlineTime = 40;
    profile.point = 12;
    profile.status = 1;
    profile.updateTime = 1700000000;
    service.setProfile("ann", profile);
    ASSERT_EQ(signIn("ann", "secret1"), kYes);
    // The call only starts the request; the fields may be read once the notification has been
    // posted.
    manager()->updateProfile();
    ASSERT_TRUE(waitForPosted(VLAccountProfileUpdatedNotification));
    const VLUser user = *manager()->currentUser();
    EXPECT_EQ(user.nickName, profile.nickname);
    EXPECT_EQ(user.grade, 3);
    EXPECT_EQ(user.onlineTime, 40);
    EXPECT_EQ(user.point, 12);
    EXPECT_EQ(user.updateTime, 1700000000);
    // The update must reach the stored user too, not only the one in memory.
    EXPECT_EQ(VLAccountCache::userFromCacheWithUid(*user.uid)->nickName, profile.nickname);
    // The user's region, and a body the fake decoded on its own.
    const VLFakeHttpRequest request = lastRequest("/vl3/query");
    EXPECT_EQ(request.path, "/com/query/vl3/query");
    // The header is 9 bytes, a multiple of 3, so its Base64 form is always these 12 characters,
    // whatever the encrypted part behind it holds.
    EXPECT_TRUE(request.body.startsWith("data=RU5DOjENCg0K")); // "ENC:1\r\n\r\n"
}

TEST_F(AccountServicesTest, UnreadableProfileAnswersKeepTheStoredProfile)
{
    service.addAccount("ann", "secret1", "cn");
    VLFakeAccountService::Account profile;
    profile.nickname = "Ann";
    profile.grade = 5;
    service.setProfile("ann", profile);
    ASSERT_EQ(signIn("ann", "secret1"), kYes);
    manager()->updateProfile();
    ASSERT_TRUE(waitForPosted(VLAccountProfileUpdatedNotification));
    // The stored nickname is now "Ann" and the service's is "Changed", so the name alone tells
    // whether an answer was applied.
    profile.nickname = "Changed";
    service.setProfile("ann", profile);
    // Applied is false where the header is missing or names something unknown: such an answer must
    // leave the user as it was and post nothing.
    const struct {
        VLFakeAccountService::QueryMode mode;
        bool applied;
    } cases[] = {
        { VLFakeAccountService::QueryMode::UnknownHeader, false },
        { VLFakeAccountService::QueryMode::NoHeader, false },
        { VLFakeAccountService::QueryMode::BlankLineInBody, true },
        { VLFakeAccountService::QueryMode::Plain, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        service.setQueryMode(c.mode);
        posted.clear();
        service.clearRequests();
        manager()->updateProfile();
        // Waiting for the request to arrive first makes the short wait below begin when the answer
        // is due; otherwise "nothing was posted" could just mean that nothing had been sent yet.
        ASSERT_TRUE(VLWait::waitFor([&] { return service.requestCount("/cn/query") == 1; }));
        // A notification that must come gets up to 10 seconds; one that must not come is waited
        // for only 300 ms, as that time is spent in full on every such row.
        EXPECT_EQ(waitForPosted(VLAccountProfileUpdatedNotification, c.applied ? 10000 : 300), c.applied);
        EXPECT_EQ(manager()->currentUser()->nickName, c.applied ? "Changed" : "Ann");
        EXPECT_EQ(manager()->currentUser()->grade, 5);
        profile.nickname = "Ann";
        service.setProfile("ann", profile);
        // Puts the user back to "Ann" by handing an answer straight to the handler, without a
        // request. Without this the rows after an applied one would start with "Changed" and prove
        // nothing.
        manager()->handleUpdateProfile(
            *manager()->currentUserID(), QStringLiteral(R"({"Nickname":"Ann","Grade":5})"));
        profile.nickname = "Changed";
        service.setProfile("ann", profile);
    }
}

TEST_F(AccountServicesTest, EncryptedFramesAndAnswers)
{
    const QString key = QStringLiteral("0123456789abcdef");
    // The frame is a 9-byte header plus whole blocks of 16. 32 bytes need no filling and give 9 +
    // 32 = 41; 33 bytes are filled up to 48 and give 57. A padding that adds a block to full input
    // would give 57 for the first as well.
    EXPECT_EQ(VLAccountEncFrame::generateRequestBody(QByteArray(32, 'x'), key).size(), 41);
    EXPECT_EQ(VLAccountEncFrame::generateRequestBody(QByteArray(33, 'x'), key).size(), 57);
    // These are the characters of Base64 that have a meaning of their own in a form body, where
    // "+" would arrive as a space.
    EXPECT_EQ(VLAccountEncFrame::urlEncode("ab+/=cd"), "ab%2B%2F%3Dcd");
    // The service's cipher reads the client's frame.
    const QByteArray json = R"({"user_id":7,"app":"dozodi","device":"d","key":"k"})";
    const QByteArray frame = VLAccountEncFrame::generateRequestBody(json, key);
    // mid(9) skips "ENC:1\r\n\r\n", which is not encrypted.
    QByteArray plain = VLFakeAccountService::decrypt(frame.mid(9), key.toUtf8());
    // The JSON is 51 bytes, filled with 13 zeros to 64, so the text ends at the first zero. For
    // text that fills its blocks exactly, indexOf gives -1 and left(-1) keeps everything.
    EXPECT_EQ(plain.left(plain.indexOf('\0')), json);

    const QByteArray profile = R"({"Nickname":"n"})";
    // No text means that the frame is refused. The value of a header is what stands between the
    // first and the second colon, trimmed, so "ENC: 0 :1" means 0. Only the first blank line ends
    // the headers; later ones belong to the body. An encrypted body of 17 bytes is not a multiple
    // of 16 and is refused whole.
    const struct {
        const char *name;
        QByteArray answer;
        std::optional<QString> text;
    } cases[] = {
        { "encrypted with zero fill", "ENC:1\r\n\r\n" + VLFakeAccountService::encrypt(profile, key.toUtf8()),
            QString::fromUtf8(profile) },
        { "plain", "ENC:0\r\n\r\n" + profile, QString::fromUtf8(profile) },
        { "header 2", "ENC:2\r\n\r\n" + profile, std::nullopt },
        { "no header", "Other:0\r\n\r\n" + profile, std::nullopt },
        { "no separator", "ENC:0\r\n" + profile, std::nullopt },
        { "second colon", "ENC: 0 :1\r\n\r\n" + profile, QString::fromUtf8(profile) },
        { "a later line wins", "ENC:1\r\nENC:0\r\n\r\n" + profile, QString::fromUtf8(profile) },
        { "blank line in the body", "ENC:0\r\n\r\na\r\n\r\nb", QStringLiteral("a\r\n\r\nb") },
        { "not whole blocks", "ENC:1\r\n\r\n" + QByteArray(17, 'x'), std::nullopt },
        { "not UTF-8", "ENC:0\r\n\r\n\xFF\xFE", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLAccountEncFrame::extractResponse(c.answer, key), c.text) << c.name;
    // A line without a colon is dropped, names and values are trimmed, and text after a second
    // colon is ignored.
    EXPECT_EQ(VLAccountEncFrame::vlHeadersFromHeadersData("A: x:y\r\nnothing\r\n B :z "),
        (QMap<QString, QString> { { "A", "x" }, { "B", "z" } }));
}

TEST_F(AccountServicesTest, TheAvatarChainEndsWithThePictureInTheAccountFolder)
{
    signInWithAvatar("ann");
    const qint64 uid = *manager()->currentUserID();
    const QString path = avatarPath();
    // The name is built from the uid and the extension in the address.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("avatar_%1.jpg").arg(uid));
    EXPECT_EQ(QFileInfo(path).absolutePath(), VLAccountCache::usersConfigurationPath());
    // Readers see the picture at once; it reaches the disk off the main thread.
    EXPECT_EQ(shownPicture(path).pixelColor(16, 16).red() > 200, true);
    // The file is looked at directly from here on, so the pending write has to be finished first.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    // In Qt's permission bits 0x0070 is the group and 0x0007 is everybody else.
    EXPECT_EQ(QFile(path).permissions() & 0x0077, 0); // nobody but the owner
    EXPECT_EQ(QImage(path).pixelColor(16, 16).red() > 200, true);
    EXPECT_EQ(VLAccountCache::userFromCacheWithUid(uid)->avatarFilePath, path);
    const VLFakeHttpRequest upload = lastRequest("/uploadavatar");
    EXPECT_EQ(upload.path, "/cn/profile/uploadavatar");
    // The picture goes up first; the address is then set on the profile by a second request,
    // "/modify", whose fields are checked next.
    EXPECT_EQ(fieldNames(upload), QStringList({ "avatar_file", "uid", "hashkey", "key", "device", "app" }));
    EXPECT_EQ(fieldNames(lastRequest("/modify")),
        QStringList({ "avatar_link", "uid", "hashkey", "app", "device" }));

    // A service that keeps one address per user: the new picture is fetched all the same.
    service.setStableAvatarUrl(true);
    // Two colours are needed: by the second upload the service returns the address the user
    // already has, so a fetch that depended on a changed address would leave the blue picture in
    // place.
    for (const QColor color : { Qt::blue, Qt::green }) {
        posted.clear();
        ASSERT_EQ(replaceAvatar(jpeg(color)), kYes);
        ASSERT_TRUE(waitForPosted(VLAccountAvatarDownloadedNotification));
        // The expected pixel comes from the same JPEG bytes, so the loss of the format is equal on
        // both sides and exact comparison works.
        EXPECT_EQ(
            shownPicture(avatarPath()).pixelColor(16, 16), QImage::fromData(jpeg(color)).pixelColor(16, 16));
    }
}

TEST_F(AccountServicesTest, ProfileAnswersDecideWhetherThePictureIsFetched)
{
    signInWithAvatar("ann");
    const qint64 uid = *manager()->currentUserID();
    const QString address = manager()->currentUser()->avatarUrl;
    const QString answerSame = QStringLiteral(R"({"Avatarurl":"%1","Nickname":"Ann"})").arg(address);
    // Counts the downloads since the last clearRequests.
    const auto avatarGets = [&] { return service.requestCount("/avatars/"); };

    // The same address with the file present: nothing is fetched.
    service.clearRequests();
    manager()->handleUpdateProfile(uid, answerSame);
    // There is no event to wait for when nothing should happen, so the test gives a wrong fetch
    // 200 ms to show itself.
    QTest::qWait(200);
    EXPECT_EQ(avatarGets(), 0);
    // Besides making the check below meaningful, this leaves no write pending that could bring the
    // file back after it is removed.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_TRUE(QFileInfo::exists(avatarPath()));

    // The same address with the file gone: fetched again.
    const QString path = avatarPath();
    QFile::remove(path);
    posted.clear();
    manager()->handleUpdateProfile(uid, answerSame);
    ASSERT_TRUE(waitForPosted(VLAccountAvatarDownloadedNotification));
    // The picture counts as present while the writer still holds it; only after the flush must it
    // be on the disk.
    EXPECT_TRUE(VLFileWriter::exists(path));
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_TRUE(QFileInfo::exists(path));

    // A new address: the old file goes before the new picture arrives; a missing one keeps none.
    service.setAvatarMissing(true);
    posted.clear();
    manager()->handleUpdateProfile(uid, QStringLiteral(R"({"Avatarurl":"%1x"})").arg(address));
    // Checked without any wait: the handler itself removes the file and clears the path before it
    // returns, so no screen shows the old picture under the new address.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(manager()->currentUser()->avatarFilePath.isEmpty());
    // The fetch must have been tried before the silence after it means anything.
    ASSERT_TRUE(VLWait::waitFor([&] { return avatarGets() > 0; }));
    EXPECT_FALSE(waitForPosted(VLAccountAvatarDownloadedNotification, 300));

    // After sign-out an answer changes and posts nothing.
    manager()->logoutAndClearUserData(false);
    posted.clear();
    // This answer names the first address, while the cache holds the one ending in "x". Had it
    // been applied after the sign-out, the last check would find the address without the "x".
    manager()->handleUpdateProfile(uid, answerSame);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(VLAccountCache::userFromCacheWithUid(uid)->avatarUrl, address + "x");
}

TEST_F(AccountServicesTest, AvatarGuards)
{
    // The extension comes from the last part of the path alone: the dot in "a.d" and the query
    // "?x=1" do not count, and "b.tar.gz" gives "gz". An extension that is empty, too long or
    // holds other characters, like "p%2F..", is dropped, so the address cannot steer the file out
    // of its folder.
    const struct {
        const char *address;
        const char *name;
    } names[] = {
        { "https://h/a/b.png", "avatar_7.png" },
        { "https://h/a/b", "avatar_7" },
        { "https://h/a.d/b", "avatar_7" },
        { "https://h/a/b.tar.gz?x=1", "avatar_7.gz" },
        { "https://h/a/b.toolongext", "avatar_7" },
        { "https://h/a/b.p%2F..", "avatar_7" },
        { "https://h/a/b.", "avatar_7" },
    };
    for (const auto &n : names)
        EXPECT_EQ(VLAccountManager::avatarFileName(7, n.address), n.name) << n.address;

    service.addAccount("ann", "secret1", "cn");
    ASSERT_EQ(signIn("ann", "secret1"), kYes);
    const qint64 uid = *manager()->currentUserID();
    const struct {
        const char *name;
        QString address;
    } refused[] = {
        { "an error page", service.baseUrl() + "/avatars/none.jpg" },
        { "not a picture", service.pageBase() + "/convention.html" },
        { "not http", "file:///etc/passwd" },
        { "a picture over 5 MiB", service.baseUrl() + "/avatars/huge.jpg" },
    };
    // A picture that decodes, with more than 5 MiB behind it.
    service.setAnswer("/avatars/huge.jpg",
        VLFakeHttpResponse::text(200, jpeg(Qt::red) + QByteArray(5 * 1024 * 1024, '\0'), "image/jpeg"));
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        posted.clear();
        service.clearRequests();
        manager()->handleUpdateProfile(uid, QStringLiteral(R"({"Avatarurl":"%1"})").arg(r.address));
        EXPECT_FALSE(waitForPosted(VLAccountAvatarDownloadedNotification, 500));
        EXPECT_TRUE(manager()->currentUser()->avatarFilePath.isEmpty());
        // The pattern has no extension, so a file left behind under any name for this user's
        // avatar is found.
        EXPECT_TRUE(QDir(VLAccountCache::usersConfigurationPath()).entryList({ "avatar_*" }).isEmpty());
    }

    // Upload answers: refused, and for a user who signed out meanwhile.
    service.setAnswer("/uploadavatar", VLFakeHttpResponse::text(200, R"({"code":9,"msg":"too big"})"));
    EXPECT_EQ(replaceAvatar(jpeg(Qt::red)),
        (QVariantMap {
            { "result", false }, { "errorCode", 9 }, { "errorMessage", "too big" }, { "errorSource", 1 } }));
    service.setAnswer("/uploadavatar", std::nullopt);
    // The delay keeps the upload under way while the user signs out below.
    service.injectDelay("/cn/profile/uploadavatar", 300);
    std::optional<QVariantMap> late;
    // Called without run, which would return only with the result and leave no moment to sign out
    // in between. The block writes to late, so the test waits for it before that variable goes
    // away.
    manager()->replaceAvatarWithImageResult(jpeg(Qt::red), [&](const QVariantMap &r) { late = r; });
    manager()->logoutAndClearUserData(false);
    ASSERT_TRUE(VLWait::waitFor([&] { return late.has_value(); }));
    EXPECT_EQ(*late, VLAccountServiceAnswer::userChangedResult());
    // The requests were last cleared in the loop above, so this covers both uploads: neither the
    // refused one nor the late one may go on to set an address.
    EXPECT_EQ(service.requestCount("/cn/profile/modify"), 0);
}

} // namespace

namespace {

using AccountStartTest = AccountFakeFixture;

TEST_F(AccountStartTest, AnOfflineStartStaysTheGuestAndSaysSo)
{
    service.addAccount("ann", "secret1");
    ASSERT_EQ(signIn("ann", "secret1"), kYes);
    // Drops the singletons, so the next manager() call starts a new one as a restart of the
    // program would. It has to be initialized again before use.
    VLSingleton::cleanup();
    manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType("4.0", "dozodi", "d", QString(), VLPkgType);
    service.stop();
    posted.clear();
    manager()->autoLogin();
    // Shows that the start really tried to sign in; without a remembered user the rest would pass
    // for the wrong reason.
    EXPECT_TRUE(manager()->isLogining());
    ASSERT_TRUE(VLWait::waitFor([] { return !manager()->isLogining(); }));
    // Delivers what is still queued, so a late notification is in the list before it is compared.
    QCoreApplication::processEvents();
    // The tools menu hears that the sign-in is over; nobody hears of a change of user.
    EXPECT_EQ(
        posted, QStringList({ VLAccountLoginingChangedNotification, VLAccountLoginingChangedNotification }));
    EXPECT_TRUE(manager()->isDefaultUser());
}

} // namespace

namespace {

// A Qt message handler is a plain function and cannot capture, so the lines are collected in a
// global.
QStringList g_logged;

void recordCategoryMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category goes in front and is searched too; it can be null, hence the check.
    g_logged.append(
        QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
}

using AccountLogTest = AccountFakeFixture;

TEST_F(AccountLogTest, NothingLoggedHoldsASecret)
{
    g_logged.clear();
    QtMessageHandler previous = qInstallMessageHandler(recordCategoryMessage);
    // Turns on every level of these categories, debug included, so lines that are normally silent
    // are searched as well.
    QLoggingCategory::setFilterRules(QStringLiteral("vl.*=true"));
    service.addAccount("ann", "Secret-pass1", "cn");
    EXPECT_EQ(signIn("ann", "Secret-pass1"), kYes);
    EXPECT_EQ(signIn("ann", "Wrong-pass2").value("errorSource"), 1);
    // Provokes the failure of an unreadable profile, one more place that logs while holding keys.
    service.setQueryMode(VLFakeAccountService::QueryMode::UnknownHeader);
    manager()->updateProfile();
    ASSERT_TRUE(VLWait::waitFor([&] { return service.requestCount("/cn/query") > 0; }));
    // The request has been counted, but its answer is handled a little later; the wait lets that
    // be logged too.
    QTest::qWait(100);
    run([&](VLAccountManager::ResultBlock block) {
        manager()->signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(
            "bob@example.com", "Other-pass3", QString(), QString(), std::move(block));
    });
    service.stop();
    EXPECT_EQ(signIn("ann", "Secret-pass1").value("errorSource"), 2);
    // The handler and the rules are put back before the checks, so nothing logged later is added
    // to the list.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const VLFakeAccountService::Account ann = *service.account("ann");
    // What the account derives or receives counts as much as the typed passwords: the hash, the
    // key and the token.
    const QStringList secrets { "Secret-pass1", "Wrong-pass2", "Other-pass3", ann.passwordHash, ann.key,
        ann.vorAuth, service.encKey(), "0123456789abcdef" };
    // An empty list would let the loop below pass without checking a single line.
    EXPECT_FALSE(g_logged.isEmpty()); // the failures were logged
    for (const QString &line : std::as_const(g_logged)) {
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

} // namespace
