#pragma once

#include "app/Base/UserLevelView.h"
#include "core/Account/VLUser.h"
#include "platform/VLActionSheet.h"

#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class UserAvatarView;
class VLButton;

// The signed-in user's page: a grouped list with the user name, then the avatar (tap to change
// it from an image file), the level badge, the online time and the time left to the next level,
// and a password row that opens the account site's password page in a new tab; the sign-out
// button under it; Close in the bar. Profile and avatar changes reach it only while it is shown.
// During an avatar upload a waiting cover hides the page (not the bar) until the new picture has
// arrived, the upload failed, or 30 seconds have passed. GUI thread.
class AccountDetailViewController : public QWidget {
    Q_OBJECT
public:
    explicit AccountDetailViewController(QWidget *parent = nullptr);
    ~AccountDetailViewController() override;

    void dismiss();
    void logoutButtonDidClick();
    void changePassword();
    void modifyAvater();
    void editAvatarByAlbum();
    // The picker's answer: the image file chosen.
    void imagePickerDidFinishPickingFile(const QString &path);
    void showWaitingView();
    void dismissWaitingView();
    void setUserAvatar();
    void userProfileDidChange();
    void avatarDidFinishedDownload();
    void userAvatarDidUpload(const QVariantMap &result);

    // The picture as uploaded: upright, its longer side at most 960, JPEG at full quality.
    static QByteArray avatarJpegFromFile(const QString &path);
    static QImage avatarImageForUpload(const QImage &upright);
    // 2 (grade + 1) (grade + 3) - online time, as computed.
    static int timeToNextLevel(int grade, int onlineTime);
    // The password page of the user's region.
    static QString passwordSiteAddress(const QString &regionDomain);

    std::optional<VLUser> currentUser() const { return m_currentUser; }
    UserAvatarView *avatarView() const { return m_avatarView; }
    VLButton *logoutButton() const { return m_logoutButton; }
    QPushButton *passwordRow() const { return m_passwordRow; }
    QLabel *userNameLabel() const { return m_userName; }
    QLabel *onlineTimeLabel() const { return m_onlineTime; }
    QLabel *nextLevelLabel() const { return m_nextLevel; }
    UserLevelView *levelView() const { return m_levelView; }
    QWidget *waitingView() const;
    VLActionSheet *avaterSheet() const { return m_avaterSheet; }
    QFileDialog *imagePicker() const { return m_imagePicker; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reloadData();
    void layoutPage();

    std::optional<VLUser> m_currentUser;
    QWidget *m_group = nullptr;
    QWidget *m_securityGroup = nullptr;
    QLabel *m_securityHeader = nullptr;
    QLabel *m_userName = nullptr;
    QLabel *m_onlineTime = nullptr;
    QLabel *m_nextLevel = nullptr;
    UserAvatarView *m_avatarView = nullptr;
    QPointer<UserLevelView> m_levelView;
    QPushButton *m_passwordRow = nullptr;
    VLButton *m_logoutButton = nullptr;
    QWidget *m_content = nullptr;
    QPointer<VLActionSheet> m_avaterSheet;
    QPointer<QFileDialog> m_imagePicker;
    QTimer *m_waitingTimeout = nullptr;
    bool m_observing = false;
};
