#include "platform/VLExternalApplication.h"
#include "platform/VLPhotoAlbum.h"
#include "platform/VLSoundPlayer.h"
#include "tests/support/VLTestHome.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Receives the addresses handed to "another application" (QDesktopServices' handler for a scheme).
class Receiver : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

using UiServicesTest = VLTestHome;

TEST_F(UiServicesTest, AddressesGoToOtherApplicationsOnlyForAllowedSchemes)
{
    Receiver mail;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &mail, "open");
    struct Unset {
        ~Unset()
        {
            QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        }
    } unsetBeforeTheReceiverGoes;
    const QStringList allowed { QStringLiteral("mailto"), QStringLiteral("tel") };

    const struct {
        const char *url;
        bool canOpen;
    } cases[] = {
        { "mailto:someone@example.com", true },
        { "MAILTO:someone@example.com", true },
        { "tel:+441234", true },
        { "file:///usr/bin/env", false },
        { "vl://home", false },
        { "no scheme", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLExternalApplication::canOpenURL(QUrl(c.url), allowed), c.canOpen) << c.url;

    EXPECT_TRUE(VLExternalApplication::openURL(QUrl("mailto:someone@example.com"), allowed));
    EXPECT_FALSE(VLExternalApplication::openURL(QUrl("file:///usr/bin/env"), allowed));
    EXPECT_EQ(mail.opened, QList<QUrl>({ QUrl("mailto:someone@example.com") }));
}

TEST_F(UiServicesTest, PhotoAlbumWritesUniquePngFiles)
{
    const QString album = homePath() + QStringLiteral("/album/pictures");
    qputenv("VL_PICTURES_DIR", album.toUtf8());
    addCleanup([] { qunsetenv("VL_PICTURES_DIR"); });
    EXPECT_EQ(VLPhotoAlbum::albumPath(), album);

    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString first = VLPhotoAlbum::saveImage(picture);
    const QString second = VLPhotoAlbum::saveImage(picture);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), album);
    EXPECT_TRUE(first.endsWith(QLatin1String(".png")));
    EXPECT_EQ(QImage(second).pixel(1, 1), qRgb(255, 0, 0));

    QString error;
    EXPECT_TRUE(VLPhotoAlbum::saveImage(QImage(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    VLPhotoAlbum::setAlbumPath(homePath() + QStringLiteral("/other"));
    addCleanup([] { VLPhotoAlbum::setAlbumPath(QString()); });
    EXPECT_TRUE(VLPhotoAlbum::saveImage(picture).startsWith(homePath() + QStringLiteral("/other/")));
}

TEST_F(UiServicesTest, SoundsNeverBlockOrFailLoudly)
{
    EXPECT_FALSE(VLSoundPlayer::play(QString()));
    EXPECT_FALSE(VLSoundPlayer::play(homePath() + QStringLiteral("/missing.wav")));
    // With an audio output the sound starts; without one (offscreen, servers) it stays silent.
    EXPECT_EQ(VLSoundPlayer::play(QStringLiteral(":/sounds/success.wav")), VLSoundPlayer::hasAudioOutput());
    QCoreApplication::processEvents();
}

} // namespace

#include "UiServicesTest.moc"
