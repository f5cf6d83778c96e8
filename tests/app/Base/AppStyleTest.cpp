#include "app/Base/VLAppStyle.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A message box's icon is the program's own: the desktop's icon theme is never read for it (the
// first box waited for those reads on the main thread). A theme whose icons are red squares shows
// nothing of them.
TEST(AppStyleTest, MessageBoxIconsAreTheProgramsOwnWhateverTheIconTheme)
{
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    const QString theme = themes.filePath(QStringLiteral("probe"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/32x32")));
    {
        QFile index(theme + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=probe\nDirectories=32x32\n\n[32x32]\nSize=32\nType=Fixed\n");
    }
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    for (const char *name : { "dialog-question", "dialog-information", "dialog-warning", "dialog-error" })
        ASSERT_TRUE(red.save(theme + QStringLiteral("/32x32/%1.png").arg(QLatin1String(name))));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({ themes.path() });
    QIcon::setThemeName(QStringLiteral("probe"));
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("dialog-question")).isNull()) << "the theme is not in use";

    VLAppStyle::install();
    for (const QMessageBox::Icon kind :
        { QMessageBox::Question, QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical }) {
        SCOPED_TRACE(int(kind));
        QMessageBox box(kind, QStringLiteral("title"), QStringLiteral("text"));
        const QImage shown = box.iconPixmap().toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_NE(shown.pixelColor(shown.width() / 2, shown.height() / 4), QColor(Qt::red));
        EXPECT_NE(shown.pixelColor(shown.width() / 4, shown.height() / 2), QColor(Qt::red));
    }
    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
}

} // namespace
