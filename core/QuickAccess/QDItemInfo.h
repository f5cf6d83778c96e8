#pragma once

#include <QMetaType>
#include <QString>

// One quick-access tile: its title, address, icon address, grid slot (itemTag: 10012 plus the
// 0-based position; 0 when not read from the table) and the paths of its picture and its site
// icon. Also a plain title-and-address pair in the lists of the tile editor and the history page.
// A value: the C++ copy keeps every field, copy() is the record's own copy (without iconUrl). One
// thread at a time uses a record.
class QDItemInfo {
public:
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString iconUrl() const { return m_iconUrl; }
    void setIconUrl(const QString &iconUrl) { m_iconUrl = iconUrl; }
    int itemTag() const { return m_itemTag; }
    void setItemTag(int itemTag) { m_itemTag = itemTag; }
    QString iconPath() const { return m_iconPath; }
    void setIconPath(const QString &iconPath) { m_iconPath = iconPath; }
    QString favIconPath() const { return m_favIconPath; }

    void setItemInfoUrlIconUrlIconPath(
        const QString &title, const QString &url, const QString &iconUrl, const QString &iconPath);
    void setPrivateIconPath(const QString &iconPath) { m_iconPath = iconPath; }
    // Sets the site icon's path. The file of the path it replaces is deleted, but only when that
    // file lies in the favicon folder: a path read from a damaged table never removes anything
    // else.
    void setPrivateFavIconPath(const QString &favIconPath);

    // The picture's path re-rooted in the current files folder, so that a path stored under an
    // earlier location of that folder still works: the bare resource name
    // "QuickAddress_AppCenter.png" as it is; otherwise, by the folder third from the end, "config"
    // gives the configuration-icon folder and "appcenter" the app-centre icon folder, joined with
    // the file name; anything else (a null path, fewer than three components) gives null.
    QString getPrivateIconPath() const;
    // The site icon's path as stored.
    QString getPrivateFavIconPath() const { return m_favIconPath; }

    // Empties title, url and iconUrl and both paths (deleting the site icon file, as above).
    void clear();
    // Trades itemTag with the other record (two tiles that swap places).
    void exchangeLocalData(QDItemInfo &other);
    // The record's copy: the same fields but iconUrl, which stays null.
    QDItemInfo copy() const;
    // The picture's file name (null without a picture), and whether it is not one of the
    // timestamped "%d.png" names (shorter than 4 or longer than 17 characters).
    QString getIconName() const;
    bool isSystemIcon() const;

private:
    QString m_title;
    QString m_url;
    QString m_iconUrl;
    int m_itemTag = 0;
    QString m_iconPath;
    QString m_favIconPath;
};

// Carried in notifications and request infos.
Q_DECLARE_METATYPE(QDItemInfo)
