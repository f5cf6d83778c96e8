// An alert's title and message come from outside (file names, nicknames, a service's text): they
// show as written, and a link in them is never followed.
#include "platform/VLAlertView.h"
#include "tests/support/VLTestHome.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes what would be handed to the desktop for file and web addresses.
class AlertDesktopCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were asked for. The test needs this list to stay empty.
    QList<QUrl> opened;
public slots:
    // setUrlHandler finds this slot by its name, "open", through the meta-object, so a rename here
    // must be made in SetUp too.
    void open(const QUrl &url) { opened.append(url); }
};

// Clicks along every line of every text label of box: a link anywhere in the text is hit.
int alertLinksActivatedByClicks(QMessageBox *box)
{
    // Counted through a reference by the handler below, which therefore must not outlive this
    // call.
    int activated = 0;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        // The label is also the receiver, which lets the disconnect after the clicks name this
        // connection.
        QObject::connect(label, &QLabel::linkActivated, label, [&activated] { ++activated; });
        const QRect area = label->contentsRect();
        const int line = label->fontMetrics().height();
        // Starts half a line down so that clicks land mid-line: with a line height of 20 they fall
        // at 10, 30, 50 below the top. The 4-pixel step across leaves no gap that a wider link
        // could hide in.
        for (int y = area.top() + line / 2; y < area.bottom(); y += line) {
            for (int x = area.left() + 2; x < area.right(); x += 4)
                QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, y));
        }
        QObject::disconnect(label, &QLabel::linkActivated, label, nullptr);
    }
    return activated;
}

class AlertPlainTextTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        for (const char *scheme : { "file", "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
        // URL handlers belong to the whole process, so they are taken back for the tests that
        // follow.
        addCleanup([] {
            for (const char *scheme : { "file", "http", "https" })
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        });
        owner = std::make_unique<QWidget>();
        owner->resize(600, 400);
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    }
    AlertDesktopCatcher desktop;
    std::unique_ptr<QWidget> owner;
};

TEST_F(AlertPlainTextTest, MarkupInTitleAndMessageShowsLiterally)
{
    const QString title = QStringLiteral("<a href=\"file:///etc/hostname\">Shared by Ann</a>");
    const QString message = QStringLiteral("<a href=\"file:///etc/hostname\">invoice.pdf</a><b>!</b>");
    auto *alert = new VLAlertView(owner.get(), title, message, QStringLiteral("OK"));
    alert->show([](int) {});
    QMessageBox *box = alert->dialog();
    ASSERT_TRUE(box && box->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));

    QStringList shown;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        shown << label->text();
        // With Qt::AutoText, the default, a text that opens with a tag would be taken for rich
        // text and the link would come alive.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
    }
    EXPECT_TRUE(shown.contains(title));
    EXPECT_TRUE(shown.contains(message));
    // A label either emits linkActivated or, with openExternalLinks set, hands the address to the
    // desktop itself. The count covers the first way, the catcher the second.
    EXPECT_EQ(alertLinksActivatedByClicks(box), 0);
    // value(0) gives an empty URL for an empty list, where at(0) would be out of range.
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.value(0).toString().toStdString();
    alert->dismissWithClickedButtonIndex(0);
}

} // namespace

#include "AlertPlainTextTest.moc"
