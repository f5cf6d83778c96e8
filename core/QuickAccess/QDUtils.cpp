/*
 * Cleans addresses, manages the timestamped picture files of the tiles and builds bar buttons. A
 * file name is reserved by creating the file itself, so the file system, not shared state, keeps
 * callers apart. Storing an image encodes it, reserves a name and hands the bytes to the file
 * writer, whose callback clears up after a failed write. Removing a replaced thumbnail is the
 * counterpart and relies on the same name pattern and folder. The button factory is independent of
 * the rest.
 */
#include "core/QuickAccess/QDUtils.h"

#include "core/Utils/AppUtils.h"
#include "platform/VLBundle.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>

namespace {

Q_LOGGING_CATEGORY(lcQuickAccessUtils, "vl.core.quickaccess.utils")

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool staysInAddress(char c)
{
    // Bytes of multi-byte UTF-8 characters fail all these tests, so each one is escaped: "é"
    // becomes "%C3%A9".
    static const QByteArray kept = QByteArrayLiteral("-._~!#$&'()*+,/:;=?@[]");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.contains(c);
}

// Attempts at most this many names after now before giving up (a folder full of future names).
constexpr int kMaxNameAttempts = 1000;

} // namespace

QString QDUtils::checkStringIsURLFormat(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QString();
    QString cleaned = text;
    // Spaces are removed, not escaped: "a b.com" becomes "ab.com". Other white space is trimmed at
    // the ends only; a tab inside the text comes out as "%09".
    cleaned.remove(QLatin1Char(' '));
    const QByteArray utf8 = cleaned.trimmed().toUtf8();
    QByteArray out;
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        // The length test keeps both look-ahead reads inside the array. For a valid escape only
        // the "%" is copied in this turn; its digits follow as ordinary characters. A "%4" at the
        // end is no escape and becomes "%254".
        const bool escape
            = c == '%' && i + 2 < utf8.size() && isHexDigit(utf8.at(i + 1)) && isHexDigit(utf8.at(i + 2));
        if (staysInAddress(c) || escape)
            out.append(c);
        else
            out.append('%').append(QByteArray(1, c).toHex().toUpper());
    }
    return QString::fromLatin1(out);
}

QString QDUtils::getIconPathAccordToTimestamp()
{
    return reserveTimestampedFile(AppUtils::configurationIconFilePath());
}

QString QDUtils::getFavIconPathAccordToTimestamp()
{
    return reserveTimestampedFile(AppUtils::favIconFilePath());
}

QString QDUtils::reserveTimestampedFile(const QString &folder)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int k = 0; k < kMaxNameAttempts; ++k) {
        const QString path = folder + QLatin1Char('/') + QString::number(now + k) + QStringLiteral(".png");
        QFile file(path);
        // NewOnly makes the existence test and the creation one step, so no other caller can take
        // the name in between. With 1700000000.png taken, the next turn tries 1700000001.png.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return path;
        }
        // The open failed although the name is free, so the cause is not a clash, and trying later
        // names would not help.
        if (!file.exists()) {
            qCWarning(lcQuickAccessUtils)
                << "cannot create a picture file in" << folder << file.errorString();
            return QString();
        }
    }
    qCWarning(lcQuickAccessUtils) << "no free picture name in" << folder;
    return QString();
}

QString QDUtils::storeImageAccordToTimestamp(const QImage &image, const QString &folder)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoding comes before the reservation, so an image that cannot be encoded leaves no empty
    // file behind.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return QString();
    const QString path = reserveTimestampedFile(folder);
    if (path.isEmpty())
        return QString();
    // The path is captured by value because the callback may run after this function has returned.
    VLFileWriter::write(path, bytes, [path](const VLFileWriter::Outcome &outcome) {
        if (outcome.written)
            return;
        // The reserved, empty name; a picture of a later call under it stays.
        if (QFileInfo(path).size() == 0 && !VLFileWriter::pendingContent(path))
            QFile::remove(path);
        VLFileSaveNotice::post(VLFileSaveNotice::What::QuickAccess, outcome);
    });
    return path;
}

bool QDUtils::isDirectlyIn(const QString &path, const QString &folder)
{
    // The parent folders are compared as cleaned text, without resolving links. A file in a
    // subfolder fails, because its parent is that subfolder.
    const QFileInfo info(path);
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(folder)
        && info.fileName() != QLatin1String("..") && info.fileName() != QLatin1String(".");
}

bool QDUtils::removeReplacedThumbnail(const QString &previous, const QString &current)
{
    if (previous.isEmpty())
        return false;
    const QFileInfo old(previous);
    // Cleaning both sides makes different spellings of one path compare equal, so the picture
    // still in use is not deleted.
    if (!current.isEmpty()
        && QDir::cleanPath(old.absoluteFilePath()) == QDir::cleanPath(QFileInfo(current).absoluteFilePath()))
        return false;
    // The name must be digits and ".png" throughout: "1700000000.png" qualifies, "news_5.png" does
    // not.
    static const QRegularExpression timestamped(QStringLiteral("^[0-9]+\\.png$"));
    if (!timestamped.match(old.fileName()).hasMatch()
        || !isDirectlyIn(previous, AppUtils::configurationIconFilePath()))
        return false;
    return QFile::remove(old.absoluteFilePath());
}

QAbstractButton *QDUtils::createBarButton(QObject *target, const QString &title, std::function<void()> action,
    bool isBack, const QVariantMap &dictionary)
{
    QString normal;
    QString pressed;
    // A dictionary that is not empty decides alone: a missing key means no image for that state,
    // not a fall back to the Favbar names.
    if (!dictionary.isEmpty()) {
        normal = dictionary.value(QStringLiteral("barBtnNor")).toString();
        pressed = dictionary.value(QStringLiteral("barBtnHL")).toString();
    } else if (isBack) {
        normal = QStringLiteral("Favbar_Btn_Back_normal.png");
        pressed = QStringLiteral("Favbar_Btn_Back_Pressed.png");
    } else {
        normal = QStringLiteral("Favbar_Btn_normal.png");
        pressed = QStringLiteral("Favbar_Btn_Pressed.png");
    }
    const QString normalPath = normal.isEmpty() ? QString() : VLBundle::pathForResource(normal, QString());
    const QString pressedPath = pressed.isEmpty() ? QString() : VLBundle::pathForResource(pressed, QString());
    const QImage normalImage = normalPath.isEmpty() ? QImage() : QImage(normalPath);

    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Without an image the button is 5 narrower than nothing: no width at all.
    const QSize size = normalImage.isNull()
        ? QSize(0, 3)
        : (normalImage.deviceIndependentSize().toSize() + QSize(-5, 3)).expandedTo(QSize(0, 0));
    // At a device pixel ratio of 1, a 60 x 30 image gives 55 x 33. An image narrower than 5 gets
    // width 0 instead of a negative one.
    button->setGeometry(QRect(QPoint(0, 0), size));
    const auto background = [](const QString &path) {
        return path.isEmpty()
            ? QStringLiteral("border: none; background: transparent;")
            : QStringLiteral("border: none; border-image: url(\"%1\") 0 0 0 0 stretch stretch;").arg(path);
    };
    QString style = QStringLiteral("QPushButton { color: white; font-size: 14px; padding: 0; %1 }")
                        .arg(background(normalImage.isNull() ? QString() : normalPath));
    // The image is loaded only to test that it can be read; otherwise the normal background also
    // serves while pressed.
    if (!pressedPath.isEmpty() && !QImage(pressedPath).isNull())
        style += QStringLiteral(" QPushButton:pressed { %1 }").arg(background(pressedPath));
    button->setStyleSheet(style);
    // Without a target the button itself is the context, so the connection lasts as long as the
    // button.
    if (action)
        QObject::connect(button, &QAbstractButton::clicked, target ? target : button, std::move(action));
    return button;
}
