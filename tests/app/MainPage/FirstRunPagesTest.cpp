// The first-run pages over the browser: the one-time prompt and, in Simplified Chinese, the
// statistics consent page; how their answers are kept and when the account screens open.
#include "app/Account/VLLoginViewController.h"
#include "app/MainPage/UIUEViewController.h"
#include "app/MainPage/VL4PromptViewController.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// Receives the addresses handed to the desktop's web browser.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival, with repeats, so comparing the whole list also catches an address
    // handed over twice.
    QList<QUrl> opened;
public slots:
    // Has to be a slot: the desktop service calls it by the name "open" through the meta-object.
    void open(const QUrl &url) { opened.append(url); }
};

// The tests set the stored answers and the language, start the browser, then click through the
// pages. prompt() and consent() search again at each call, so a pointer is never kept past the
// page's end.
class FirstRunPagesTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        // An invalid QVariant stands for "not answered yet", so both pages are due again in every
        // test.
        defaults().setObjectForKey(QVariant(), QStringLiteral("promptShow"));
        defaults().setObjectForKey(QVariant(), QStringLiteral("ifShowUIUE"));
    }
    void TearDown() override
    {
        // The defaults are one shared object, so a language left in it would carry over into the
        // next test.
        defaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
        BrowserControllerTest::TearDown();
    }
    static VLUserDefaults &defaults() { return VLUserDefaults::standardUserDefaults(); }
    // The language goes in before the browser starts, because the start decides which pages to
    // show. Answers stored earlier stay, so a second call after closeBrowser() acts as a later run
    // of the program.
    void startIn(const QString &language)
    {
        defaults().setObjectForKey(QStringList { language }, QStringLiteral("AppleLanguages"));
        startBrowser();
    }
    VL4PromptViewController *prompt() const
    {
        // Finds the page for as long as its object exists, even when hidden; a check for null
        // after a click therefore needs settle() first.
        return browser->browserView()->findChild<VL4PromptViewController *>();
    }
    UIUEViewController *consent() const { return browser->browserView()->findChild<UIUEViewController *>(); }
    bool signInShown() const
    {
        // The sign-in sheet: the guest's account screen.
        auto *sheet = qobject_cast<VLNavigationController *>(browser->accountSheet());
        // The cast passes null through, so having no sheet at all counts as no sign-in, as does a
        // sheet with another screen on top.
        return sheet && qobject_cast<VLLoginViewController *>(sheet->topViewController());
    }
    // The page objects go on a later turn once answered.
    static void settle()
    {
        // Deferred deletions are sent by name because processEvents() does not run them while no
        // event loop is active. The second call then handles whatever else is queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

TEST_F(FirstRunPagesTest, InSimplifiedChineseTryThenConfirmOpensTheAccountScreensAfterTheConfirmation)
{
    startIn(QStringLiteral("zh-Hans"));
    ASSERT_NE(prompt(), nullptr);
    ASSERT_NE(consent(), nullptr);
    // Sibling widgets are listed from the bottom of the stack to the top, so the higher index is
    // the page in front.
    const QObjectList order = browser->browserView()->children();
    EXPECT_GT(order.indexOf(prompt()), order.indexOf(consent())); // the prompt lies on top
    EXPECT_EQ(prompt()->geometry(), browser->browserView()->rect());

    QTest::mouseClick(prompt()->b1(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(browser->isTry());
    EXPECT_TRUE(defaults().objectForKey("promptShow").toBool());
    EXPECT_EQ(prompt(), nullptr);
    // The yes is only remembered at this point: the consent page is still open, and its button is
    // what brings up the sign-in.
    EXPECT_FALSE(signInShown());

    ASSERT_NE(consent(), nullptr);
    QTest::mouseClick(consent()->goButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(defaults().objectForKey("ifShowUIUE").toBool());
    // Nobody touched the check box, which starts checked, so confirming stores true.
    EXPECT_TRUE(VLPreferences::sharedInstance()->preferenceForkey(VLprefKeyStatistics).toBool());
    EXPECT_EQ(consent(), nullptr);
    EXPECT_TRUE(signInShown());

    // Answered once: the next start shows neither.
    closeBrowser();
    startIn(QStringLiteral("zh-Hans"));
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(consent(), nullptr);
    // The two answers last from run to run, but the wish to try does not: a new browser starts
    // without it.
    EXPECT_FALSE(browser->isTry());
}

// The bars under the pages draw nothing while the pages cover them (their changes while the first
// page loads would redraw the whole window for nobody), and draw again once the last page goes.
TEST_F(FirstRunPagesTest, TheBarsUnderThePagesDrawAgainOnlyOnceTheLastPageIsGone)
{
    // Reads both bars afresh at each call, tab bar first, so a single comparison shows if just one
    // of them was released.
    const auto barsDraw = [&] {
        return QList<bool> { browser->chrome()->tabBarView()->updatesEnabled(),
            browser->chrome()->navBarView()->updatesEnabled() };
    };
    const QList<bool> drawing { true, true }, covered { false, false };

    startIn(QStringLiteral("zh-Hans"));
    ASSERT_NE(prompt(), nullptr);
    ASSERT_NE(consent(), nullptr);
    EXPECT_EQ(barsDraw(), covered);
    // b2 is the prompt's "no", which keeps the account screens out of this test.
    QTest::mouseClick(prompt()->b2(), Qt::LeftButton);
    settle();
    EXPECT_EQ(barsDraw(), covered) << "the consent page still covers them";
    QTest::mouseClick(consent()->goButton(), Qt::LeftButton);
    EXPECT_EQ(barsDraw(), drawing) << "hidden is enough: the page goes on a later turn";
    settle();
    EXPECT_EQ(barsDraw(), drawing);
    closeBrowser();

    // Another language: the prompt alone; a later start with every page answered covers nothing.
    defaults().setObjectForKey(QVariant(), QStringLiteral("promptShow"));
    // Only the prompt's answer was cleared; the consent given in the first half is still stored.
    startIn(QStringLiteral("en"));
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(barsDraw(), covered);
    QTest::mouseClick(prompt()->b2(), Qt::LeftButton);
    EXPECT_EQ(barsDraw(), drawing);
    closeBrowser();
    startIn(QStringLiteral("en"));
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(barsDraw(), drawing);
}

TEST_F(FirstRunPagesTest, TheConsentPageIsWhollyInTheUsersLanguage)
{
    // Latin words left in a text: the English that a Chinese page must not show ("Wi-Fi" is a name).
    auto englishIn = [](QString text) {
        // Must come before the search, or "Wi" and "Fi" would each count as a word. Single letters
        // pass, as two in a row are needed: "Wi-Fi a data" gives just "data".
        text.remove(QStringLiteral("Wi-Fi"));
        QStringList words;
        QRegularExpressionMatchIterator it
            = QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).globalMatch(text);
        while (it.hasNext())
            words << it.next().captured();
        return words;
    };
    // Its title and text once loaded; empty when it never loaded.
    auto pageText = [](UIUEViewController *page) {
        // Shared with the callbacks, since the page's text arrives asynchronously: an answer that
        // comes after the wait has run out still finds a live string to write to.
        const auto text = std::make_shared<QString>();
        if (!waitFor([&] {
                // Asked again on every poll, because a request made before the page has loaded
                // answers with empty text.
                page->webView()->page()->toPlainText([text](const QString &plain) { *text = plain; });
                return !text->trimmed().isEmpty();
            }))
            return QString();
        // The plain text covers the body alone, so the title is added to be checked as well.
        return page->webView()->title() + QLatin1Char('\n') + *text;
    };

    startIn(QStringLiteral("zh-Hans"));
    UIUEViewController *page = consent();
    ASSERT_NE(page, nullptr);
    const QString chinese = pageText(page);
    ASSERT_FALSE(chinese.isEmpty());
    EXPECT_EQ(englishIn(chinese), QStringList());
    // Shows that the text really holds the name that englishIn() leaves out.
    EXPECT_TRUE(chinese.contains(QStringLiteral("Wi-Fi")));
    QStringList labels;
    // The words around the web view are the program's own widgets, which the page's text does not
    // include.
    for (QLabel *label : page->findChildren<QLabel *>())
        labels << label->text();
    labels << page->goButton()->text();
    EXPECT_EQ(englishIn(labels.join(QLatin1Char(' '))), QStringList());
    closeBrowser();

    // The same page in English for everybody else who opens it.
    defaults().setObjectForKey(QStringList { QStringLiteral("en") }, QStringLiteral("AppleLanguages"));
    QWidget host;
    host.resize(1024, 768);
    // Declared after its parent so that it is destroyed first and leaves the host's child list;
    // the other way round the host would delete an object on the stack.
    UIUEViewController english(nullptr, &host);
    const QString text = pageText(&english);
    EXPECT_TRUE(text.contains(QStringLiteral("Usage statistics")));
    EXPECT_FALSE(text.contains(QStringLiteral("\u7edf\u8ba1"))); // no Chinese left in it
}

TEST_F(FirstRunPagesTest, NoNeverOpensTheAccountScreens)
{
    startIn(QStringLiteral("zh-Hans"));
    ASSERT_NE(prompt(), nullptr);
    QTest::mouseClick(prompt()->b2(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(browser->isTry());
    EXPECT_TRUE(defaults().objectForKey("promptShow").toBool());
    // The same button that opens the sign-in after a yes; here it must only store the consent.
    QTest::mouseClick(consent()->goButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(signInShown());
}

TEST_F(FirstRunPagesTest, InAnotherLanguageOnlyThePromptShowsAndTryOpensTheAccountScreensAtOnce)
{
    startIn(QStringLiteral("en"));
    EXPECT_EQ(consent(), nullptr);
    ASSERT_NE(prompt(), nullptr);
    // The buttons move with the rotation notice.
    EXPECT_EQ(prompt()->b1()->geometry(), QRect(368, 694, 150, 39));
    // The buttons keep a gap of 22: 368 + 150 + 22 = 540 here, and 228 + 150 + 22 = 400 once the
    // window is upright.
    EXPECT_EQ(prompt()->b2()->geometry(), QRect(540, 694, 150, 39));
    window->resize(768, 1024);
    // The move follows the resize with a delay, hence the wait on the first button.
    ASSERT_TRUE(waitFor([&] { return prompt()->b1()->geometry() == QRect(228, 884, 150, 39); }));
    EXPECT_EQ(prompt()->b2()->geometry(), QRect(400, 884, 150, 39));

    QTest::mouseClick(prompt()->b1(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(signInShown());
    // The consent page never showed, so no answer may be stored for it; a later start in Chinese
    // can still ask.
    EXPECT_FALSE(defaults().objectForKey("ifShowUIUE").isValid());
}

TEST_F(FirstRunPagesTest, TheCheckBoxDecidesTheStatisticsSetting)
{
    // The box starts checked and each click flips it, so an even number of clicks leaves
    // statistics on and an odd number turns them off.
    const struct {
        int clicks;
        bool statistics;
    } cases[] = { { 0, true }, { 1, false }, { 2, true } };
    for (const auto &c : cases) {
        defaults().setObjectForKey(QVariant(), QStringLiteral("ifShowUIUE"));
        // With the prompt already answered, nothing lies over the consent page and its controls
        // can be clicked directly.
        defaults().setObjectForKey(true, QStringLiteral("promptShow"));
        startIn(QStringLiteral("zh-Hans"));
        ASSERT_NE(consent(), nullptr) << c.clicks;
        // Holds in every round: the third starts checked although the second ended with statistics
        // off.
        EXPECT_TRUE(consent()->ifStatistics());
        // A check box the style draws, with its words: no ballot-box character, which the Chinese
        // font lacks and shows as a grey square.
        QAbstractButton *box = consent()->rightButton();
        EXPECT_NE(qobject_cast<QCheckBox *>(box), nullptr);
        EXPECT_FALSE(box->text().contains(QChar(0x2610)) || box->text().contains(QChar(0x2611)));
        EXPECT_EQ(box->text(), VLLocalizedString(QStringLiteral("statistics_agree")));
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick(consent()->rightButton(), Qt::LeftButton);
        EXPECT_EQ(consent()->rightButton()->isChecked(), c.statistics) << c.clicks;
        QTest::mouseClick(consent()->goButton(), Qt::LeftButton);
        // Read without settle(): the click itself stores the setting.
        EXPECT_EQ(
            VLPreferences::sharedInstance()->preferenceForkey(VLprefKeyStatistics).toBool(), c.statistics)
            << c.clicks;
        closeBrowser();
    }
}

TEST_F(FirstRunPagesTest, StatisticsLinksOpenOnlyWebAddressesOutsideTheBrowser)
{
    Receiver desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &desktop, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "open");
    // Files are caught too, so that one wrongly handed on would show up in the list instead of
    // opening on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    const struct {
        const char *link;
        bool loads;
        const char *opened; // null: nothing handed on
    } cases[] = {
        { "qrc:/zh-Hans.lproj/statistics_ipad.html", true, nullptr },
        { "statistics:https%3A%2F%2Fexample.com%2Fprivacy%3Fa%3D1", false,
            "https://example.com/privacy?a=1" },
        { "statistics:http://example.com/x", false, "http://example.com/x" },
        { "statistics:file%3A%2F%2F%2Fetc%2Fpasswd", false, nullptr },
        { "statistics:", false, nullptr },
    };
    for (const auto &c : cases) {
        desktop.opened.clear();
        // A static call, so no page or browser has to be started; the result says whether the view
        // itself goes on to load the link.
        EXPECT_EQ(UIUEViewController::shouldStartLoadWithRequest(QUrl(QString::fromLatin1(c.link))), c.loads)
            << c.link;
        if (c.opened)
            EXPECT_EQ(desktop.opened, QList<QUrl>({ QUrl(QString::fromLatin1(c.opened)) })) << c.link;
        else
            EXPECT_TRUE(desktop.opened.isEmpty()) << c.link;
    }
    // The handlers point at the local receiver and must go before it does. The checks above do not
    // end the test on failure, so these lines are reached in any case.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

#include "FirstRunPagesTest.moc"
