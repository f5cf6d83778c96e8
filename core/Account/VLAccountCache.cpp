/*
 * Keeps remembered sign-ins in one property list. A save archives the user to XML, encrypts that
 * under the cache key and files it by uid, while a second table leads from sign-in name to uid; a
 * lookup walks the same way back and ends in the strict reader. A change reads the whole
 * dictionary, edits a copy and writes the whole back, so entries it does not touch are carried
 * over. The key must stay the same between a save and a later lookup.
 */
#include "core/Account/VLAccountCache.h"

#include "core/Library/AES/AES256.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLAppHome.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"

#include <QDir>
#include <QRandomGenerator>

#include <limits>

namespace {

const QString kAutoLogin = QStringLiteral("autoLogin");
const QString kUsers = QStringLiteral("users");
const QString kMappings = QStringLiteral("mappings");
const QString kCacheKeySetting = QStringLiteral("accountCacheKey");

const QStringList &textKeys()
{
    // The order here must match the pointer array in textField(), which is indexed by position in
    // this list.
    static const QStringList keys { QStringLiteral("userName"), QStringLiteral("password"),
        QStringLiteral("nickName"), QStringLiteral("key"), QStringLiteral("vorAuth"),
        QStringLiteral("avatarFilePath"), QStringLiteral("avatarUrl"), QStringLiteral("regionDomain") };
    return keys;
}

const QStringList &figureKeys()
{
    // Same order as the array in figureField(); a new key has to go into both at the same
    // position.
    static const QStringList keys { QStringLiteral("grade"), QStringLiteral("onlineTime"),
        QStringLiteral("point"), QStringLiteral("status"), QStringLiteral("updateTime") };
    return keys;
}

// The key's position picks the member: "nickName" is at index 2 and gives &user.nickName. An
// unknown key would give index -1, so callers pass keys taken from textKeys() or checked against
// it first.
QString *textField(VLUser &user, const QString &key)
{
    QString *fields[] = { &user.userName, &user.password, &user.nickName, &user.key, &user.vorAuth,
        &user.avatarFilePath, &user.avatarUrl, &user.regionDomain };
    return fields[textKeys().indexOf(key)];
}

qint32 *figureField(VLUser &user, const QString &key)
{
    qint32 *fields[] = { &user.grade, &user.onlineTime, &user.point, &user.status, &user.updateTime };
    return fields[figureKeys().indexOf(key)];
}

// Tests the stored type, not whether a conversion would work: the text "5" would convert to a
// number but is refused here.
bool isInteger(const QVariant &value)
{
    return value.metaType().id() == QMetaType::LongLong;
}

bool isDictionary(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

// The cache as a dictionary; a file of any other shape is moved aside and reads as missing.
QVariantMap readCache()
{
    const QString path = VLAccountCache::cacheFilePath();
    if (!VLPropertyList::exists(path))
        return {};
    const QVariantMap cache = VLPropertyList::readKeptDictionary(path);
    // Absent keys are fine and just the present ones are checked, so an empty dictionary passes.
    const auto wellFormed = [&] {
        if (cache.contains(kAutoLogin) && !isInteger(cache.value(kAutoLogin)))
            return false;
        for (const QString &key : { kUsers, kMappings }) {
            if (cache.contains(key) && !isDictionary(cache.value(key)))
                return false;
        }
        const QVariantMap users = cache.value(kUsers).toMap();
        // Checks merely that the entry is raw data; whether it decrypts and unarchives is found
        // out when a user is looked up.
        for (const QVariant &entry : users) {
            if (entry.metaType().id() != QMetaType::QByteArray)
                return false;
        }
        const QVariantMap mappings = cache.value(kMappings).toMap();
        for (const QVariant &uid : mappings) {
            if (!isInteger(uid))
                return false;
        }
        return true;
    };
    // Existence is asked again after the read, so moveAside() is called only while a file is still
    // at the path.
    if (VLPropertyList::exists(path) && !wellFormed()) {
        VLPropertyList::moveAside(path);
        return {};
    }
    return cache;
}

void writeCache(const QVariantMap &cache)
{
    // Called for its effect: the private folder has to be there before the file is written into
    // it.
    VLAccountCache::usersConfigurationPath();
    // The file writer puts it on disk off this thread; readCache() answers it at once. A
    // sign-in that could not be kept is told to the person.
    VLPropertyList::writeInBackground(
        cache, VLAccountCache::cacheFilePath(), VLFileSaveNotice::onFailure(VLFileSaveNotice::What::SignIn));
}

} // namespace

QString VLAccountCache::usersConfigurationPath()
{
    return VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath() + QStringLiteral("/.accounts"));
}

QString VLAccountCache::cacheFilePath()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/.accounts/accounts.plist");
}

QString VLAccountCache::cacheKey()
{
    QString key = VLServiceSettings::stringValue(kCacheKeySetting);
    if (key.isEmpty()) {
        // 64 random bits are printed as hexadecimal padded to 16 digits, so 0x1f becomes
        // "000000000000001f" and the text is 16 bytes long whatever the number.
        const quint64 random = QRandomGenerator::system()->generate64();
        key = QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0'));
        // Without storing it, the next call would make another key and entries written under this
        // one could not be read back.
        VLServiceSettings::setOverride(kCacheKeySetting, key);
    }
    return key;
}

QByteArray VLAccountCache::archiveUser(const VLUser &user)
{
    QVariantMap archive;
    if (user.uid)
        archive.insert(QStringLiteral("uid"), *user.uid);
    // textField() and figureField() hand out pointers to mutable members, hence a copy of the
    // const argument.
    VLUser copy = user;
    for (const QString &key : textKeys()) {
        const QString *text = textField(copy, key);
        // A null text is left out, while an empty but non-null one is written as an empty string.
        if (!text->isNull())
            archive.insert(key, *text);
    }
    // Widened from 32 bits so that the value has the LongLong type isInteger() asks for when the
    // archive is read.
    for (const QString &key : figureKeys())
        archive.insert(key, qlonglong(*figureField(copy, key)));
    return VLPropertyList::toXml(archive);
}

std::optional<VLUser> VLAccountCache::unarchiveUser(const QByteArray &archive)
{
    const QVariant value = VLPropertyList::fromXml(archive);
    if (!isDictionary(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    // A missing "uid" yields an invalid variant, which fails the same test as one of the wrong
    // type.
    if (!isInteger(map.value(QStringLiteral("uid"))))
        return std::nullopt;
    VLUser user;
    user.uid = map.value(QStringLiteral("uid")).toLongLong();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == QLatin1String("uid"))
            continue;
        if (textKeys().contains(it.key())) {
            if (it.value().metaType().id() != QMetaType::QString)
                return std::nullopt;
            *textField(user, it.key()) = it.value().toString();
        } else if (figureKeys().contains(it.key())) {
            // A value that is no number may convert to 0 here, but the type test below still
            // refuses it. The range test stops 2147483648, one above the largest qint32, from
            // being narrowed to a different figure.
            const qlonglong figure = it.value().toLongLong();
            if (!isInteger(it.value()) || figure < std::numeric_limits<qint32>::min()
                || figure > std::numeric_limits<qint32>::max())
                return std::nullopt;
            *figureField(user, it.key()) = qint32(figure);
        } else {
            return std::nullopt;
        }
    }
    return user;
}

void VLAccountCache::writeUserDataToFile(const VLUser &user, bool saveUserPassword)
{
    if (!user.uid)
        return;
    VLUser stored = user;
    // Null rather than empty, so that archiveUser() leaves the "password" key out altogether.
    if (!saveUserPassword)
        stored.password = QString();
    // Encryption comes before the cache is read or changed, so a failure leaves the file as it
    // was.
    const std::optional<QByteArray> data = AES256::AES256EncryptWithKey(archiveUser(stored), cacheKey());
    if (!data)
        return;
    QVariantMap cache = readCache();
    QVariantMap users = cache.value(kUsers).toMap();
    QVariantMap mappings = cache.value(kMappings).toMap();
    users.insert(QString::number(*user.uid), *data);
    // A name that was mapped to another uid now leads to this one.
    mappings.insert(user.userName, *user.uid);
    cache.insert(kUsers, users);
    cache.insert(kMappings, mappings);
    writeCache(cache);
}

void VLAccountCache::writeAutoLoginUserToFile(const VLUser &user)
{
    // Asked before readCache(), which may move a malformed file aside. In that case a user without
    // a uid still leads to a fresh cache being written, not to the early return.
    const bool exists = VLPropertyList::exists(cacheFilePath());
    QVariantMap cache = readCache();
    if (user.uid) {
        if (cache.contains(kAutoLogin) && cache.value(kAutoLogin).toLongLong() == *user.uid)
            return;
        cache.insert(kAutoLogin, *user.uid);
    } else {
        if (!exists)
            return;
        cache.remove(kAutoLogin);
    }
    writeCache(cache);
}

void VLAccountCache::forgetSignedOutUser(const VLUser &user, bool clear)
{
    if (!VLPropertyList::exists(cacheFilePath()))
        return;
    QVariantMap cache = readCache();
    // An automatic sign-in that names a different uid is left in place.
    if (user.uid && cache.contains(kAutoLogin) && cache.value(kAutoLogin).toLongLong() == *user.uid)
        cache.remove(kAutoLogin);
    if (clear && user.uid) {
        QVariantMap users = cache.value(kUsers).toMap();
        QVariantMap mappings = cache.value(kMappings).toMap();
        users.remove(QString::number(*user.uid));
        // Removes the mapping of the user's present name. Another name still mapped to this uid
        // finds nothing either, since the entry under "users" is gone.
        mappings.remove(user.userName);
        cache.insert(kUsers, users);
        cache.insert(kMappings, mappings);
    }
    writeCache(cache);
}

// An optional rather than a special number, so a stored uid of 0 stays distinct from no automatic
// sign-in.
std::optional<qint64> VLAccountCache::autoLoginUid()
{
    const QVariantMap cache = readCache();
    if (!cache.contains(kAutoLogin))
        return std::nullopt;
    return cache.value(kAutoLogin).toLongLong();
}

std::optional<VLUser> VLAccountCache::userFromCacheWithUid(qint64 uid)
{
    // A missing file, table or uid gives an empty map or an invalid variant at its step, so one
    // test at the end covers all three.
    const QVariant entry = readCache().value(kUsers).toMap().value(QString::number(uid));
    if (!entry.isValid())
        return std::nullopt;
    const std::optional<QByteArray> archive = AES256::AES256DecryptWithKey(entry.toByteArray(), cacheKey());
    if (!archive)
        return std::nullopt;
    std::optional<VLUser> user = unarchiveUser(*archive);
    // An entry filed under another uid is not this user.
    if (!user || user->uid != uid)
        return std::nullopt;
    return user;
}

// Goes from name to uid and then through userFromCacheWithUid(), so the file is read twice and a
// mapping without a user entry gives nothing.
std::optional<VLUser> VLAccountCache::userFromCacheWithUserName(const QString &userName)
{
    const QVariant uid = readCache().value(kMappings).toMap().value(userName);
    if (!uid.isValid())
        return std::nullopt;
    return userFromCacheWithUid(uid.toLongLong());
}
