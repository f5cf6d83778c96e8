/*
 * Holds the current skin's name in a dictionary loaded at construction and turns image names into
 * file paths according to it. A change goes into memory first, then to the property list in the
 * background, then out as a notification. Names from the settings file, from the bundled list and
 * from callers who change or add a skin pass the same check, because pathForImage() builds paths
 * from the stored name without testing it again.
 */
#include "app/Utils/VLSkinManager.h"

#include "core/Utils/AppUtils.h"
#include "platform/VLAppHome.h"
#include "platform/VLBundle.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

// Debug output is off by default at this level, so the path that pathForImage() logs for an
// installed skin appears only when logging rules enable it.
Q_LOGGING_CATEGORY(lcSkin, "vl.skin", QtInfoMsg)

const QString VLSkinManager::skinDidChangeNotification = QStringLiteral("skinDidChangeNotification");
const QString VLSkinManager::currentSkinNameKey = QStringLiteral("CurrentSkinNameKey");

namespace {

constexpr int kMaximumNameLength = 64;

} // namespace

VLSkinManager::VLSkinManager()
{
    readSkinConfigureFile();
    readDefaultSkinNamesFile();
}

QString VLSkinManager::plistPath()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/SkinConfigure.plist");
}

QString VLSkinManager::skinsFolder()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/SKINS");
}

QString VLSkinManager::currentSkinName() const
{
    return m_skinInfoDictionary.value(currentSkinNameKey).toString();
}

bool VLSkinManager::checkTheSkinWithName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaximumNameLength)
        return false;
    // Only ASCII letters and digits pass, not every letter Unicode knows. With no dot or slash
    // allowed, a name can only be a single folder directly under skinsFolder().
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
            || c == QLatin1Char('-');
        if (!plain)
            return false;
    }
    return true;
}

bool VLSkinManager::checkTheSkinInfoDictionary() const
{
    const QVariant name = m_skinInfoDictionary.value(currentSkinNameKey);
    // The type is tested first because toString() would also turn a number into text. A missing
    // key gives an invalid value and fails here too, which is how a first start is recognised.
    if (name.typeId() != QMetaType::QString)
        return false;
    return name.toString().isEmpty() || checkTheSkinWithName(name.toString());
}

void VLSkinManager::readSkinConfigureFile()
{
    // A file that does not read as a dictionary is kept aside, never written over.
    m_skinInfoDictionary = VLPropertyList::readKeptDictionary(plistPath());
    if (checkTheSkinInfoDictionary())
        return;
    // The whole dictionary is replaced, so any other keys in a rejected configuration go as well;
    // the empty name selects the default skin.
    m_skinInfoDictionary = { { currentSkinNameKey, QString() } };
    writeSkinConfigureFile();
}

void VLSkinManager::readDefaultSkinNamesFile()
{
    const QVariantMap names = VLBundle::propertyListResource(QStringLiteral("DefaultSkinNames")).toMap();
    m_defaultSkinNames.clear();
    // A missing resource or key yields an empty list, and then no skin counts as built in. Names
    // that fail the check are left out one by one.
    for (const QVariant &name : names.value(QStringLiteral("DefaultSkinNamesKey")).toList()) {
        if (checkTheSkinWithName(name.toString()))
            m_defaultSkinNames.append(name.toString());
    }
}

bool VLSkinManager::writeSkinConfigureFile() const
{
    VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
    // Synced off the main thread; a write the disk refuses is told to the person.
    if (VLPropertyList::writeInBackground(
            m_skinInfoDictionary, plistPath(), VLFileSaveNotice::onFailure(VLFileSaveNotice::What::Settings)))
        return true;
    qCWarning(lcSkin) << "could not write" << plistPath();
    return false;
}

bool VLSkinManager::changeSkinForName(const QString &name)
{
    if ((!name.isEmpty() && !checkTheSkinWithName(name)) || name == currentSkinName())
        return false;
    // The name must be in the dictionary before the notification goes out, so that a listener
    // calling pathForImage() gets the new skin's files. The result of the write is not consulted:
    // the change holds in memory either way.
    m_skinInfoDictionary.insert(currentSkinNameKey, name);
    writeSkinConfigureFile();
    AppUtils::postNotificationName(skinDidChangeNotification);
    return true;
}

// For image "tab" and type "png", the default skin asks the bundle for "tab", a built-in skin
// "dark" asks for "dark_tab", and an installed "dark" gives "SKINS/dark/tab.png". Built-in names
// are tested first, so they win over an installed folder of the same name. The installed path is
// returned without checking that the file exists.
QString VLSkinManager::pathForImage(const QString &image, const QString &type) const
{
    const QString skin = currentSkinName();
    if (skin.isEmpty())
        return VLBundle::pathForResource(image, type);
    if (isDefaultSkin(skin))
        return VLBundle::pathForResource(skin + QLatin1Char('_') + image, type);
    const QString path
        = skinsFolder() + QLatin1Char('/') + skin + QLatin1Char('/') + image + QLatin1Char('.') + type;
    qCDebug(lcSkin) << "skin image" << path;
    return path;
}

bool VLSkinManager::addSkinWithNameWithImageNames(const QString &name, const QStringList &imageNames)
{
    if (!checkTheSkinWithName(name))
        return false;
    VLAppHome::ensurePrivateFolder(skinsFolder());
    const QString folder = VLAppHome::ensurePrivateFolder(skinsFolder() + QLatin1Char('/') + name);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    for (const QString &image : imageNames) {
        for (const QString &file : { image, image + QStringLiteral("@2x") }) {
            const QString destination = folder + QLatin1Char('/') + file + QStringLiteral(".png");
            const QString source = VLBundle::pathForResource(file, QStringLiteral("png"));
            // Files already in the folder are kept, so calling this again only fills in what is
            // missing.
            if (source.isEmpty() || QFileInfo::exists(destination))
                continue;
            // QFile::copy() carries the source's permissions over, and bundled files can be
            // read-only; the copy is set to be readable and writable by its owner alone.
            if (QFile::copy(source, destination))
                QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return true;
}
