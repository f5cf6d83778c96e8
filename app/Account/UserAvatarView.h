#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class VLButton;

// The user's picture masked to the avatar's round shape, a transparent button over the whole
// view (clicked() of avatarButton() is the tap) and, when asked for, an "edit" caption along its
// foot. GUI thread.
class UserAvatarView : public QWidget {
    Q_OBJECT
public:
    UserAvatarView(const QRect &frame, bool withEditLabel, QWidget *parent = nullptr);

    // Shows the picture (scaled into the 58 x 58 picture area and masked); a null image shows
    // the default avatar.
    void setUserAvatar(const QImage &image);
    QLabel *avatarView() const { return m_avatarView; }
    VLButton *avatarButton() const { return m_avatarButton; }
    QLabel *editLabel() const { return m_editLabel; }
    // What the picture area shows now, masked.
    QImage shownImage() const { return m_shown; }

    // The picture masked by the avatar mask's alpha, at the mask's size.
    static QImage maskedAvatar(const QImage &image);

private:
    QLabel *m_avatarView = nullptr;
    VLButton *m_avatarButton = nullptr;
    QLabel *m_editLabel = nullptr;
    QImage m_shown;
};
