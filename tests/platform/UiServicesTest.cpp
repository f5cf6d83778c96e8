/*
 * Tests the static helpers that hand addresses to other applications, save pictures to an album
 * and play sounds. The URL test puts a recording object in place of the desktop's handlers, and
 * the album tests work in folders under the test's home and read the saved files back. URL
 * handlers, the album path and the environment variable are shared by the whole process, so a test
 * that sets one also registers its undoing. Background saves answer through callbacks that need
 * the main thread's events to run.
 */
#include "platform/VLExternalApplication.h"
#include "platform/VLPhotoAlbum.h"
#include "platform/VLSoundPlayer.h"
#include "tests/support/VLFileSizeLimit.h"
#include "tests/support/VLTestHome.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Receives the addresses handed to "another application" (QDesktopServices' handler for a scheme).
class Receiver : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, "open", through the meta-object, so it has to stay
    // a slot and the class needs the moc output included at the end.
    void open(const QUrl &url) { opened.append(url); }
};

using UiServicesTest = VLTestHome;

TEST_F(UiServicesTest, AddressesGoToOtherApplicationsOnlyForAllowedSchemes)
{
    Receiver mail;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    // The file scheme is caught too: if the refused address below were opened after all, it would
    // be recorded here instead of reaching the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &mail, "open");
    // A destructor does the undoing so that it also runs when the test returns early. Declared
    // after the receiver, it is destroyed before it, and no handler is left pointing at a dead
    // object.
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
    // The answer follows the list, not the registered handlers: "tel" has none here and still
    // passes. QUrl lowers the scheme's case, so "MAILTO" matches, and "no scheme" gives an empty
    // scheme, which is not in the list.
    for (const auto &c : cases)
        EXPECT_EQ(VLExternalApplication::canOpenURL(QUrl(c.url), allowed), c.canOpen) << c.url;

    EXPECT_TRUE(VLExternalApplication::openURL(QUrl("mailto:someone@example.com"), allowed));
    EXPECT_FALSE(VLExternalApplication::openURL(QUrl("file:///usr/bin/env"), allowed));
    // One entry proves two things: canOpenURL() opened nothing in the loop above, and the refused
    // file address did not get through.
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
    // Reads the second file back, so the second save has to be a complete picture and not just a
    // new name.
    EXPECT_EQ(QImage(second).pixel(1, 1), qRgb(255, 0, 0));

    QString error;
    EXPECT_TRUE(VLPhotoAlbum::saveImage(QImage(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    // The environment variable is still set at this point, so this also shows that a path set in
    // code wins over it.
    VLPhotoAlbum::setAlbumPath(homePath() + QStringLiteral("/other"));
    addCleanup([] { VLPhotoAlbum::setAlbumPath(QString()); });
    EXPECT_TRUE(VLPhotoAlbum::saveImage(picture).startsWith(homePath() + QStringLiteral("/other/")));
}

// A saved picture is the user's alone and on disk when its save answers; a full disk leaves no
// part of one; the main thread hands the work to the album's worker.
TEST_F(UiServicesTest, PhotoAlbumPicturesArePrivateWholeAndWrittenOffTheMainThread)
{
    // Qt reports the file's owner and the current user as separate bits, and both are set when
    // they are the same person. Mode 0600 thus reads as 0x6600 and the folder's 0700 as 0x7700;
    // the mask 0x7777 used below keeps the owner, user, group and other bits.
    constexpr auto kOwnerOnly
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    constexpr auto kFolderOwnerOnly = kOwnerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));

    // A missing album is made private, its missing parents too; a folder that was there keeps its
    // mode (the user's own Pictures folder).
    const QString shared = homePath() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QFile::setPermissions(shared,
        kFolderOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    // Read back rather than assumed, so the later comparison holds whatever bits the system
    // reports for this folder.
    const QFileDevice::Permissions sharedMode = QFile::permissions(shared);
    const QString album = shared + QStringLiteral("/made/album");
    const QString saved = VLPhotoAlbum::saveImageIn(album, picture);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QFile::permissions(saved) & 0x7777, kOwnerOnly);
    EXPECT_EQ(QFile::permissions(album) & 0x7777, kFolderOwnerOnly);
    EXPECT_EQ(QFile::permissions(shared + QStringLiteral("/made")) & 0x7777, kFolderOwnerOnly);
    EXPECT_EQ(QFile::permissions(shared), sharedMode);

    // A write the disk cuts short fails and leaves nothing.
    {
        // The picture is scaled up so that its file outgrows the limit: 800 x 600 pixels of three
        // bytes are 1,440,000 bytes, and deflate, at its best about 1032 to 1, still leaves some
        // 1,400. The block ends the limit's life before the later saves, which must succeed.
        VLFileSizeLimit full(1024);
        ASSERT_TRUE(full.applied());
        QString error;
        EXPECT_TRUE(VLPhotoAlbum::saveImageIn(album, picture.scaled(800, 600), &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(QDir(album).entryList(QDir::Files), QStringList { QFileInfo(saved).fileName() });

    // In the background: the album named at the call, the answer on the main thread once the file
    // is there; bytes that are no picture are answered with the reason.
    VLPhotoAlbum::setAlbumPath(album);
    addCleanup([] { VLPhotoAlbum::setAlbumPath(QString()); });
    struct Answered {
        bool done = false;
        QString path;
        QString error;
        bool onMainThread = false;
    };
    QObject context;
    // The returned callback keeps a reference to its Answered, which therefore has to live until
    // the answer has come. All four fields are set in one assignment, in the order they are
    // declared.
    auto answerInto = [](Answered &answered) {
        return [&answered](const QString &path, const QString &error) {
            answered = { true, path, error, QThread::currentThread() == qApp->thread() };
        };
    };
    Answered fromImage;
    VLPhotoAlbum::saveImageInBackground(picture, &context, answerInto(fromImage));
    // Changed right after the first call, possibly before the worker has begun: the first picture
    // must still go to the old album and the next one to this folder.
    VLPhotoAlbum::setAlbumPath(homePath() + QStringLiteral("/elsewhere"));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    Answered fromBytes;
    VLPhotoAlbum::saveEncodedImageInBackground(png, &context, answerInto(fromBytes));
    Answered fromNothing;
    VLPhotoAlbum::saveEncodedImageInBackground("not a picture", &context, answerInto(fromNothing));
    // Waiting here also runs the main thread's events, without which answers sent to that thread
    // could not be delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fromImage.done && fromBytes.done && fromNothing.done; }));
    EXPECT_TRUE(fromImage.onMainThread);
    EXPECT_EQ(QFileInfo(fromImage.path).absolutePath(), album);
    EXPECT_EQ(QFileInfo(fromBytes.path).absolutePath(), homePath() + QStringLiteral("/elsewhere"));
    for (const QString &path : { fromImage.path, fromBytes.path }) {
        // PNG loses nothing, so the colour can be compared exactly, also for the picture that was
        // encoded here and handed over as bytes.
        EXPECT_EQ(QImage(path).pixel(5, 5), qRgb(10, 200, 30)) << path.toStdString();
        EXPECT_EQ(QFile::permissions(path) & 0x7777, kOwnerOnly) << path.toStdString();
    }
    EXPECT_TRUE(fromNothing.path.isEmpty());
    EXPECT_FALSE(fromNothing.error.isEmpty());
}

TEST_F(UiServicesTest, SoundsNeverBlockOrFailLoudly)
{
    EXPECT_FALSE(VLSoundPlayer::play(QString()));
    EXPECT_FALSE(VLSoundPlayer::play(homePath() + QStringLiteral("/missing.wav")));
    // With an audio output the sound starts; without one (offscreen, servers) it stays silent.
    EXPECT_EQ(VLSoundPlayer::play(QStringLiteral(":/sounds/success.wav")), VLSoundPlayer::hasAudioOutput());
    // Runs what starting the sound may have posted, so that trouble there shows up inside this
    // test.
    QCoreApplication::processEvents();
}

} // namespace

#include "UiServicesTest.moc"
