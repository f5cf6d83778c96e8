#pragma once

#include "app/Base/VLBrowserHost.h"

#include <QObject>
#include <QString>

// Sends one link to the user's devices, to the cloud or to other people. Made for one send: the
// caller sets the link and its title, calls sendURL() and may forget the object, which stays alive
// until its question is answered and then deletes itself.
// - Nobody signed in: the "error" alert with "vl4_devices_no_login", "cancel" and "ok"; "ok" opens
//   the browser's sign-in sheet.
// - Signed in, blank link: the "cloud_push_invalid_link" notice.
// - Otherwise the device chooser, which showDeviceChooser() brings up (the cloud services supply
//   it; here it only announces the request).
// Main thread only.
class VLCloudAppMenuItemTarget : public QObject {
    Q_OBJECT
public:
    explicit VLCloudAppMenuItemTarget(VLBrowserHost *browser);

    // 0: the device chooser.
    int showType() const { return m_showType; }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString urlTitle() const { return m_urlTitle; }
    void setUrlTitle(const QString &title) { m_urlTitle = title; }

    void sendURL();

signals:
    void deviceChooserRequested(const QString &url, const QString &title);

protected:
    virtual void showDeviceChooser();

private:
    void finish();

    VLBrowserHostPointer m_browser;
    int m_showType = 0;
    QString m_url;
    QString m_urlTitle;
};
