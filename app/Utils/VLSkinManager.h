#pragma once

#include "core/Utils/VLSingleton.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The current skin (a named set of interface images) and, for an image name, the file to load
// under it. Skins built into the application come from its resources ("<skin>_<image>.<type>");
// installed skins from the folder "SKINS" in the files folder ("SKINS/<skin>/<image>.<type>").
// The empty name is the built-in default, whose images are the plain resources. The current skin
// is kept in "SkinConfigure.plist" in the files folder (key "CurrentSkinNameKey"); a change is
// announced with "skinDidChangeNotification" on the main thread.
//
// Skin names become folder names, so a name other than the default must be one plain file name:
// at most 64 letters, digits, "_" and "-". Any other name (with "/", "..", a leading ".", ...) is
// refused, and one read back from the file counts as no valid configuration.
//
// Main thread.
class VLSkinManager : public VLSingleton {
    VL_SINGLETON(VLSkinManager)

public:
    static VLSkinManager *shareSkinManager() { return sharedInstance(); }

    static const QString skinDidChangeNotification; // "skinDidChangeNotification"
    static const QString currentSkinNameKey; // "CurrentSkinNameKey"

    QString currentSkinName() const;
    QStringList defaultSkinNames() const { return m_defaultSkinNames; }
    bool isDefaultSkin(const QString &name) const { return m_defaultSkinNames.contains(name); }

    // Whether the name can be a skin's name (see above); the default's empty name is not one.
    static bool checkTheSkinWithName(const QString &name);

    // False when the name is refused or already current; else stores it, writes the file, posts
    // the notification and answers true.
    bool changeSkinForName(const QString &name);

    // The file of the image under the current skin: the resource path of "<skin>_<image>" (of
    // "<image>" for the default) for a built-in skin, else the file in the installed skin's folder.
    // Empty when a built-in skin has no such resource.
    QString pathForImage(const QString &image, const QString &type) const;

    // Installs the skin's folder when missing (private to the user) and copies into it, for each
    // image name, the resource image "<image>.png" and "<image>@2x.png" unless the file is there
    // already. False when the name is refused or the folder cannot be made; a missing resource or
    // a failed copy is skipped.
    bool addSkinWithNameWithImageNames(const QString &name, const QStringList &imageNames);

    static QString plistPath();
    static QString skinsFolder();

private:
    VLSkinManager();
    ~VLSkinManager() override = default;

    void readSkinConfigureFile();
    void readDefaultSkinNamesFile();
    bool checkTheSkinInfoDictionary() const;
    bool writeSkinConfigureFile() const;

    QVariantMap m_skinInfoDictionary;
    QStringList m_defaultSkinNames;
};
