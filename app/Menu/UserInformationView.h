#pragma once

#include "app/Base/UserLevelView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class VLUser;

// The account row of the older main menu: the user's name and level badge, or the invitation to
// sign in with a hint line under it. GUI thread.
class UserInformationView : public QWidget {
    Q_OBJECT
public:
    explicit UserInformationView(const QRect &frame, QWidget *parent = nullptr);

    // Nothing: the guest.
    void bindUserData(const std::optional<VLUser> &user);

    QLabel *titleView() const { return m_titleView; }
    QLabel *subTitleView() const { return m_subTitleView; }
    UserLevelView *userLevelView() const { return m_userLevelView; }

private:
    QLabel *m_titleView = nullptr;
    QLabel *m_subTitleView = nullptr;
    QPointer<UserLevelView> m_userLevelView;
};
