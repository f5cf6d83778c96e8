/*
 * Drives the address field, the search box, its engine chooser and the find-in-page bars with
 * simulated keys and clicks, then checks text, focus, geometry and outgoing calls. The fixture
 * gives a test its window and a fake suggestion engine, and points the service setting at that
 * engine. A typical test stores bookmarks or engine words first, shows a field, types, waits for
 * the list to arrive and then checks or picks a row. The service override is process-wide, so
 * TearDown withdraws what SetUp put in place. Small recording classes stand in for page, observer
 * and delegate and keep the calls they receive as strings, in order.
 */
#include "core/Address/VLPageSearchTarget.h"
#include "core/Address/VLSearchEngineSettingView.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLSearchTextFieldBottomView.h"
#include "core/Address/VLSearchTextFieldView.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Address/VLUrlAddressTextFieldView.h"
#include "core/Address/VLWebSearchView.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLPopover.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/fakes/VLFakeSearchSuggestions.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Widgets created here are children of m_window and go when it is reset. Tests that keep a widget
// on their own stack rely on Qt taking a child out of its parent when the child is destroyed
// first.
class AddressFieldsTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(m_fake.start());
        // The template is read from the fake after start() has succeeded; the override sends
        // suggestion requests there instead of to a real engine.
        VLServiceSettings::setOverride(QStringLiteral("searchSuggestIntlTemplate"), m_fake.intlTemplate());
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QStringLiteral("en") }, QStringLiteral("AppleLanguages"));
        // Loaded again once the language list holds just "en", so that the preferences are read
        // with that language in place and not with the one of the machine running the tests.
        VLPreferences::sharedInstance()->loadPreferences();
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 300);
        m_layout = new QVBoxLayout(m_window.get());
    }
    void TearDown() override
    {
        // The window goes first and takes its fields with it, so they are gone before the engine
        // stops and the override is withdrawn.
        m_window.reset();
        m_fake.stop();
        VLServiceSettings::setOverride(QStringLiteral("searchSuggestIntlTemplate"), QVariant());
        VLCoreTestHome::TearDown();
    }
    // Builds a field in the window and returns it once it has the keyboard focus, which the
    // popover and editing checks depend on. The checks are EXPECT and not ASSERT because a fatal
    // assertion can only be used in a function returning void. The window owns the field.
    template <typename Field> Field *showField()
    {
        auto *field = new Field(m_window.get());
        // The fixed height is what the geometry checks count on: 39 less a margin of 2 above and
        // below leaves the 35 expected for the engine chooser.
        field->setFixedHeight(39);
        m_layout->addWidget(field);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        field->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(VLWait::waitFor([field] { return field->hasFocus(); }, 2000));
        return field;
    }
    // Writes the row straight into the table through the current user's queue. Call it before
    // typing, since a filter that has already run would not have seen the row.
    static void addBookmark(const QString &url, const QString &title, int visits)
    {
        VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
            db->executeUpdate(
                QStringLiteral("INSERT INTO bookmarks (url, title, visits, type) VALUES (?, ?, ?, 1)"),
                { url, title, visits });
        });
    }
    // Titles in list order, so comparing with a QStringList checks the order as well as the
    // contents.
    static QStringList titles(const VLUrlDataList &list)
    {
        QStringList result;
        for (const VLUrlData &entry : list)
            result << entry.title;
        return result;
    }

    VLFakeSearchSuggestions m_fake;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through Qt's layout parenting, so it must not be deleted here or used
    // after the window is reset.
    QVBoxLayout *m_layout = nullptr;
};

// The three widths above zero fit 46 + (width - 50) * progress, cut to a whole number: 46 + 350 *
// 0.5 = 221, 46 + 250 * 0.1 = 71, and 46 + 350 * 0.999 = 395.65, which gives 395. At 0 and at 1
// the bar has no width, so it vanishes both before a load and when it is complete. The bar stays 2
// from the left and top edges, and its height is the field's 39 less 4.
TEST_F(AddressFieldsTest, ProgressBarWidths)
{
    VLUrlAddressTextField field;
    const struct {
        int width;
        float progress;
        int expected;
    } cases[] = { { 400, 0.5f, 221 }, { 400, 0, 0 }, { 400, 1, 0 }, { 300, 0.1f, 71 }, { 400, 0.999f, 395 } };
    for (const auto &c : cases) {
        field.resize(c.width, 39);
        field.updateProgress(c.progress);
        EXPECT_EQ(field.progressView()->width(), c.expected) << c.width << " at " << c.progress;
        EXPECT_EQ(field.progressView()->geometry().topLeft(), QPoint(2, 2));
        EXPECT_EQ(field.progressView()->height(), 35);
    }
}

// Fast typing: one filter at a time, an old list never shows, and a slow engine never holds up
// the next character's addresses.
TEST_F(AddressFieldsTest, FastTypingShowsOnlyTheCurrentTextsList)
{
    addBookmark(QStringLiteral("http://www.abc.com/"), QStringLiteral("ABC"), 3);
    addBookmark(QStringLiteral("http://www.abd.com/"), QStringLiteral("ABD"), 3);
    // Each answer is held back long enough for the three keys to be typed before the first one
    // could arrive. The default words serve the other terms, so an answer for "a" or "ab" would
    // show itself as "stale".
    m_fake.setDelayMs(300);
    m_fake.setWords(QStringLiteral("abc"), { QStringLiteral("abc news") });
    m_fake.setDefaultWords({ QStringLiteral("stale") });
    auto *field = showField<VLUrlAddressTextField>();
    QTest::keyClicks(field, QStringLiteral("abc"));
    ASSERT_TRUE(VLWait::waitFor(
        [&] { return titles(field->suggestionList()).contains(QStringLiteral("abc news")); }));
    // The bookmark comes before the engine's word, and ABD has dropped out although it matched "a"
    // and "ab".
    EXPECT_EQ(titles(field->suggestionList()), (QStringList { "ABC", "abc news" }));
    EXPECT_EQ(field->worker()->maximumConcurrentJobs(), 1);
    // Longer than the engine's delay of 300 ms, so an answer still under way for an earlier text
    // has time to arrive and would be caught if it were let into the list.
    QTest::qWait(400);
    EXPECT_FALSE(titles(field->suggestionList()).contains(QStringLiteral("stale")));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(field->isPopoverVisible());
}

// Addresses that fill the list leave no room for engine words, and blanks are nothing to ask for.
// In both cases the count is read after a further 200 ms, because a request sent late would
// otherwise go unseen.
TEST_F(AddressFieldsTest, TwentyAddressesOrBlankTextMakeNoEngineRequest)
{
    for (int i = 0; i < 20; ++i)
        addBookmark(QStringLiteral("http://www.site%1.com/").arg(i), QStringLiteral("S%1").arg(i), i);
    auto *field = showField<VLUrlAddressTextField>();
    QTest::keyClicks(field, QStringLiteral("site"));
    ASSERT_TRUE(VLWait::waitFor([&] { return field->suggestionList().size() == 20; }));
    QTest::qWait(200);
    EXPECT_EQ(m_fake.requestCount(), 0);

    field->clear();
    // The spy is set up after clear(), so what it records belongs to the blanks typed next.
    // Waiting for the signal that carries both blanks proves the filter ran; without it a request
    // count of 0 would say nothing.
    QSignalSpy installed(field, &VLAutoCompleteTextField::filterResultInstalled);
    QTest::keyClicks(field, QStringLiteral("  "));
    ASSERT_TRUE(
        VLWait::waitFor([&] { return !installed.isEmpty() && installed.last().at(0).toString() == "  "; }));
    QTest::qWait(200);
    EXPECT_EQ(m_fake.requestCount(), 0);
}

TEST_F(AddressFieldsTest, PickingASuggestionHandsItOverAsReturn)
{
    addBookmark(QStringLiteral("http://www.news.com/"), QStringLiteral("News"), 3);
    m_fake.setWords(QStringLiteral("news"), { QStringLiteral("news today") });
    auto *field = showField<VLUrlAddressTextField>();
    QStringList returned;
    bool answer = true;
    // The handler reads the answer variable by reference, so the test can switch between refusing
    // and accepting without installing another one.
    field->setShouldReturnHandler([&](QLineEdit *f) {
        returned << f->text();
        return answer;
    });
    QTest::keyClicks(field, QStringLiteral("news"));
    ASSERT_TRUE(VLWait::waitFor([&] { return field->suggestionList().size() == 2; }));
    answer = false; // the delegate refuses: the field goes on editing
    // Row 1 is the engine's word and row 0 the bookmark. The picked text goes into the field
    // before the handler is asked, so it stays there even when the handler refuses. The list
    // survives the refusal too, which lets row 0 be picked next.
    field->selectRow(1);
    EXPECT_EQ(field->text(), "news today");
    EXPECT_TRUE(field->hasFocus());
    answer = true;
    field->selectRow(0);
    // An engine row hands over its words, a bookmark row its address and not its title "News".
    EXPECT_EQ(returned, (QStringList { "news today", "http://www.news.com/" }));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(field->isPopoverVisible());

    // An address set from outside replaces the text while the field is not being edited. Once the
    // user has typed into the focused field the same call leaves the text alone, so a page that
    // loads meanwhile cannot wipe it out.
    field->setAddressText(QStringLiteral("http://shown/"));
    EXPECT_EQ(field->text(), "http://shown/");
    field->setFocus();
    ASSERT_TRUE(VLWait::waitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, QStringLiteral("typed"));
    const QString typed = field->text();
    field->setAddressText(QStringLiteral("http://other/"));
    EXPECT_EQ(field->text(), typed);
}

// A short list shows whole, without a scroll bar: every row lies inside the list's view.
TEST_F(AddressFieldsTest, AShortSuggestionListShowsWholeWithoutAScrollBar)
{
    m_fake.setWords(QStringLiteral("four"),
        { QStringLiteral("four a"), QStringLiteral("four b"), QStringLiteral("four c"),
            QStringLiteral("four d") });
    auto *field = showField<VLUrlAddressTextField>();
    QTest::keyClicks(field, QStringLiteral("four"));
    ASSERT_TRUE(
        VLWait::waitFor([&] { return field->suggestionList().size() == 4 && field->isPopoverVisible(); }));
    // The popover may be a child of the field's window or a top-level window of its own, so the
    // table is looked for in the first and then in the others.
    auto *table = field->window()->findChild<QListWidget *>(QStringLiteral("suggestionTable"));
    if (!table) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if ((table = top->findChild<QListWidget *>(QStringLiteral("suggestionTable"))))
                break;
        }
    }
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(VLWait::waitFor([&] { return table->isVisible(); }));
    // Lets pending layout and resize events run, since the scroll bar and row positions are
    // settled only after them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    for (int row = 0; row < table->count(); ++row)
        EXPECT_TRUE(table->viewport()->rect().contains(table->visualItemRect(table->item(row)))) << row;
}

TEST_F(AddressFieldsTest, QuickKeysCommitTheCompositionAndFollowTheInputLanguage)
{
    auto *field = showField<VLUrlAddressTextField>();
    VLUrlAddressTextFieldView *keys = field->quickKeys();
    QStringList titles;
    for (QPushButton *key : keys->keys())
        titles << key->text();
    EXPECT_EQ(titles, (QStringList { ":", ".", "www.", "/", ".com" }));

    // The fourth key depends on language: ".cn" for Chinese, whichever the territory, and "/" for
    // English. The mode is put back to Chinese at the end because the clicks below expect ".cn".
    keys->changeMode(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(keys->button4()->text(), ".cn");
    keys->changeMode(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(keys->button4()->text(), ".cn");
    keys->changeMode(QLocale(QLocale::English));
    EXPECT_EQ(keys->button4()->text(), "/");
    keys->changeMode(QLocale(QLocale::Chinese, QLocale::China));

    QTest::keyClicks(field, QStringLiteral("www"));
    // Feeds a composition as an input method would, with the preedit text set and nothing
    // committed. U+2006 is the thin space that separates the syllables while composing; it shows
    // in markedText() but must not reach the field's text.
    QInputMethodEvent composing(QString::fromUtf8("ni\u2006hao"), {});
    QApplication::sendEvent(field, &composing);
    EXPECT_EQ(field->markedText(), QString::fromUtf8("ni\u2006hao"));
    keys->keys().at(1)->click();
    // The key first commits the composition without its separator and then adds its own text:
    // "www" + "nihao" + ".". If the key ignored the composition, the syllables would be lost or
    // land after the dot.
    EXPECT_EQ(field->text(), "wwwnihao.");
    EXPECT_TRUE(field->markedText().isEmpty());
    keys->button4()->click();
    EXPECT_EQ(field->text(), "wwwnihao..cn");
    field->setCursorPosition(0);
    keys->keys().at(2)->click();
    EXPECT_EQ(field->text(), "www.wwwnihao..cn");
}

TEST_F(AddressFieldsTest, SearchBoxSuggestsAndSearchesAPickedWord)
{
    // The term has a blank, "#" and "&", which have their own meaning in a URL. The fake must
    // receive it whole, so this fails if the term is put into the request without
    // percent-encoding.
    m_fake.setWords(
        QStringLiteral("c# a&b"), { QStringLiteral("c# a&b tutorial"), QStringLiteral("c# a&b") });
    auto *field = showField<VLSearchTextField>();
    QStringList returned;
    field->setShouldReturnHandler([&](QLineEdit *f) {
        returned << f->text();
        return true;
    });
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::qWait(200);
    EXPECT_EQ(m_fake.requestCount(), 0);
    EXPECT_TRUE(field->suggestionList().isEmpty());

    field->clear();
    QTest::keyClicks(field, QStringLiteral("c# a&b"));
    ASSERT_TRUE(VLWait::waitFor([&] { return field->suggestionList().size() == 2; }));
    EXPECT_TRUE(field->isPopoverVisible());
    EXPECT_TRUE(m_fake.terms().contains("c# a&b"));
    field->selectRow(0);
    EXPECT_EQ(returned, QStringList { "c# a&b tutorial" });
    EXPECT_FALSE(field->hasFocus());
}

// Keeps the keys it is told of, so a test can see that a change reached observers other than the
// chooser itself.
class CountingObserver : public VLPreferencesObserver {
public:
    void preferencesValueDidChangeForKey(VLPreferences *, const QString &key) override { keys << key; }
    QStringList keys;
};

TEST_F(AddressFieldsTest, EngineChooserOrderCheckmarkAndObservers)
{
    auto *field = showField<VLSearchTextField>();
    VLSearchEngineSettingView *chooser = field->engineChooser();
    EXPECT_EQ(chooser->seKeys(), (QStringList { "baidu", "bing", "duckduckgo", "google", "yahoo" }));
    EXPECT_EQ(chooser->preferredSEKey(), "google");
    EXPECT_FALSE(chooser->selectionIndicatorView()->isHidden());
    EXPECT_EQ(chooser->geometry(), QRect(2, 2, 45, 35));

    CountingObserver other;
    VLPreferences::sharedInstance()->addPreferencesObserver(&other);
    // The first click opens the list. The row data at UserRole + 1 marks the chosen engine, here
    // row 3, "google", and no other row may carry it.
    chooser->buttonDidClick();
    ASSERT_TRUE(chooser->popover() && chooser->popover()->isPopoverVisible());
    EXPECT_EQ(chooser->popover()->contentWidget()->width(), 200);
    QListWidget *table = chooser->tableView();
    ASSERT_EQ(table->count(), 5);
    for (int row = 0; row < table->count(); ++row)
        EXPECT_EQ(table->item(row)->data(Qt::UserRole + 1).toBool(), row == 3) << row;
    EXPECT_EQ(table->item(0)->text(), "Baidu");
    // Sized for its rows: no scroll bar shows, and the last row is whole in view.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser->popover()));
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualItemRect(table->item(table->count() - 1))))
        << table->visualItemRect(table->item(table->count() - 1)).bottom() << " in "
        << table->viewport()->height();

    // A real click on the row's centre goes through the view's own mouse handling. One pick has to
    // store the preference, update the button, close the list and tell the observers.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1)).center());
    EXPECT_EQ(VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeySearchEngine).toString(), "bing");
    EXPECT_EQ(chooser->preferredSEKey(), "bing");
    EXPECT_EQ(chooser->searchEngineSettingButton()->toolTip(), "Bing");
    EXPECT_FALSE(chooser->popover()->isPopoverVisible());
    EXPECT_TRUE(other.keys.contains(VLPrefKeySearchEngine));
    // The observer lives on this test's stack while the preferences are shared, so it is taken off
    // before it goes out of scope.
    VLPreferences::sharedInstance()->removePreferenceObserver(&other);

    // A change made on another thread reaches the view on the main thread.
    std::thread writer([] {
        VLPreferences::sharedInstance()->setPreferenceForKey(QStringLiteral("yahoo"), VLPrefKeySearchEngine);
    });
    writer.join();
    // The write is finished once join() returns, yet the chooser still says "bing" because the
    // main thread has not processed events since. The new value shows during the wait that
    // follows, so the view is not touched from the writer's thread.
    EXPECT_EQ(chooser->preferredSEKey(), "bing");
    ASSERT_TRUE(VLWait::waitFor([&] { return chooser->preferredSEKey() == "yahoo"; }));
    EXPECT_EQ(chooser->searchEngineSettingButton()->toolTip(), "Yahoo");

    // A second tap closes the list.
    chooser->buttonDidClick();
    chooser->buttonDidClick();
    EXPECT_FALSE(chooser->popover()->isPopoverVisible());
}

// Stands in for the page. Each call is kept with its term, so the tests can check both which calls
// came and what was searched for. The widget it returns is not owned here.
class RecordingPage : public VLPageSearchTarget {
public:
    explicit RecordingPage(QWidget *view)
        : m_view(view)
    { }
    void beginSearch(const QString &term) override { calls << "begin:" + term; }
    void searchGoAhead(const QString &term) override { calls << "ahead:" + term; }
    void searchGoBack(const QString &term) override { calls << "back:" + term; }
    void dismissWebSearchView() override { calls << "dismiss"; }
    QWidget *pageView() const override { return m_view; }
    QStringList calls;

private:
    QWidget *m_view;
};

TEST_F(AddressFieldsTest, FindRowReturnRulesAndTheWayBackFromTheBottomBar)
{
    auto *box = showField<VLSearchTextField>();
    auto *page = new QWidget(m_window.get());
    page->setFixedSize(700, 400);
    m_layout->addWidget(page);
    page->show();
    RecordingPage target(page);
    auto *row = new VLSearchTextFieldView(m_window.get());
    m_layout->addWidget(row);
    row->show();
    row->setTextField(box);
    row->setTargetProvider([&] { return &target; });
    // The provider is what the bottom bar uses to get its row back. It resets the row first, so
    // the term and counter seen afterwards were brought back by the bar and are not leftovers.
    row->setRowProvider([row] {
        row->reset();
        return row;
    });
    EXPECT_EQ(row->textLabel()->text(), "0/0 matches");
    EXPECT_FALSE(row->upButton()->isEnabled());

    // A phrase is found as typed, less the blanks at either end; blanks alone find nothing.
    const struct {
        const char *typed;
        bool accepted;
        const char *term;
    } cases[] = { { "", false, "" }, { "   ", false, "" }, { " \t ", false, "" }, { "a b", true, "a b" },
        { "  Section 3  ", true, "Section 3" }, { " x ", true, "x" } };
    for (const auto &c : cases) {
        // Emptied for each case, so a "begin" from the case before cannot pass for one from this
        // case.
        target.calls.clear();
        row->findField()->setText(c.typed);
        EXPECT_EQ(row->textFieldShouldReturn(), c.accepted) << '"' << c.typed << '"';
        EXPECT_EQ(target.calls.contains(QStringLiteral("begin:") + c.term), c.accepted) << c.typed;
        if (c.accepted) {
            ASSERT_TRUE(row->bottomView());
            // The bar keeps the text as typed, blanks included, while the page is given the
            // trimmed term: for "  Section 3  " the page gets "Section 3".
            EXPECT_EQ(row->bottomView()->sText(), c.typed);
        }
    }
    // A guarded pointer, because the bar is deleted when it is left; isNull() is how the test sees
    // that happen. The last case was " x ", so this bar searches for "x".
    QPointer<VLSearchTextFieldBottomView> bar = row->bottomView();
    // The bar lies along the bottom edge of the 700 by 400 page: it starts at y 344 and is 56
    // high.
    EXPECT_EQ(bar->geometry(), QRect(0, 400 - 56, 700, 56));
    EXPECT_EQ(bar->textLabel()->text(), "0/0 matches");
    bar->downButton()->click();
    bar->upButton()->click();
    EXPECT_EQ(target.calls.mid(target.calls.size() - 2), (QStringList { "ahead:x", "back:x" }));

    // Back to the search box: the row gets the term and the counter; with matches the buttons work.
    bar->setCounterText(QStringLiteral("2/5 matches"));
    bar->termButton()->click();
    // What comes back is the typed " x " and not the trimmed "x", so the user finds the text as it
    // was entered.
    EXPECT_EQ(row->findField()->text(), " x ");
    EXPECT_EQ(row->searchText(), " x ");
    EXPECT_EQ(row->textLabel()->text(), "2/5 matches");
    EXPECT_TRUE(row->upButton()->isEnabled());
    EXPECT_TRUE(VLWait::waitFor([&] { return bar.isNull(); }));

    // Without a match the buttons stay off; Done removes the highlights and the bar.
    row->findField()->setText(QStringLiteral("zz"));
    // Going back removed the earlier bar, so a new search is needed to get another. Its counter is
    // not set this time, and the row's buttons must not be enabled by the term alone.
    ASSERT_TRUE(row->textFieldShouldReturn());
    bar = row->bottomView();
    bar->termButton()->click();
    EXPECT_FALSE(row->downButton()->isEnabled());
    row->findField()->setText(QStringLiteral("zz"));
    ASSERT_TRUE(row->textFieldShouldReturn());
    bar = row->bottomView();
    // Cleared after the search, so the exact comparison proves that Done makes a single call and
    // does not search again.
    target.calls.clear();
    bar->closeButton()->click();
    EXPECT_EQ(target.calls, QStringList { "dismiss" });
    EXPECT_TRUE(VLWait::waitFor([&] { return bar.isNull(); }));
}

// A count of three digits is read whole in both find bars, whatever the window's width and the
// language: the counter takes the room it needs from the find box (the row) or up to Done (the bar).
TEST_F(AddressFieldsTest, TheFindCountersShowTheWholeCountAtEveryWidth)
{
    auto *page = new QWidget(m_window.get());
    page->setFixedSize(700, 400);
    RecordingPage target(page);
    // Declared after target, so it is destroyed first and the provider's reference to target stays
    // valid for the row's whole life.
    VLSearchTextFieldView row(m_window.get());
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    row.setTargetProvider([&] { return &target; });
    row.findField()->setText(QStringLiteral("Section 3"));
    ASSERT_TRUE(row.textFieldShouldReturn());
    VLSearchTextFieldBottomView *bar = row.bottomView();
    ASSERT_TRUE(bar);
    // A label clips text that is wider than itself, so the width the font needs for the text is
    // measured and compared with the label's own.
    auto whole = [](QLabel *counter) {
        return counter->width() >= counter->fontMetrics().horizontalAdvance(counter->text());
    };
    for (const int width : { 800, 1024, 1366 }) {
        // A short count, a long one and a long one in Chinese, whose glyphs have widths of their
        // own. Setting the text after each resize makes the row lay itself out for both.
        for (const char *count : { "1/3 matches", "240/240 matches", "240/240 \u4e2a\u5339\u914d" }) {
            const QString text = QString::fromUtf8(count);
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(text).arg(width).toStdString());
            row.resize(width, 56);
            row.setCounterText(text);
            QLabel *counter = row.textLabel();
            EXPECT_TRUE(whole(counter)) << counter->width();
            // QRect::right() is x + width - 1, hence width - 1 for the last column inside the row.
            EXPECT_LE(counter->geometry().right(), width - 1);
            EXPECT_LT(row.findField()->geometry().right(), counter->x());
            // The find box gives up room for a long count but must stay wide enough to type in.
            EXPECT_GE(row.findField()->width(), 120);

            bar->resize(width, VLSearchTextFieldBottomView::barHeight);
            bar->setCounterText(text);
            EXPECT_TRUE(whole(bar->textLabel())) << bar->textLabel()->width();
            EXPECT_LT(bar->termButton()->geometry().right(), bar->textLabel()->x());
            EXPECT_LT(bar->textLabel()->geometry().right(), bar->closeButton()->x());
        }
    }
    // A narrow count keeps the tablet's places.
    row.resize(768, 56);
    row.setCounterText(QStringLiteral("1/3 matches"));
    // The counter starts at 662 and the find box ends there too, 395 + 267 = 662, so a short count
    // takes nothing from the find box.
    EXPECT_EQ(row.textLabel()->geometry(), QRect(662, 18, 83, 20));
    EXPECT_EQ(row.findField()->geometry(), QRect(395, 10, 267, 36));
}

class RecordingSearchDelegate : public VLWebSearchViewDelegage {
public:
    void beginSearch(const QString &term) override { calls << "begin:" + term; }
    void searchRemoveAllHighlights() override { calls << "remove"; }
    void searchGoAhead() override { calls << "ahead"; }
    void searchGoBack() override { calls << "back"; }
    void searchDone() override { calls << "done"; }
    QStringList calls;
};

TEST_F(AddressFieldsTest, PageSearchBarScalesWithItsWidth)
{
    // 768 is the width the design is drawn for, so the figures come back unscaled. At 1024 the
    // factor is 1024 / 768 = 1.333, which turns x 700 into 933.33 and width 70 into 93.33.
    const VLWebSearchView::Layout tablet = VLWebSearchView::layoutForWidth(768);
    EXPECT_EQ(tablet.doneButton, QRectF(700, 0, 70, 55));
    EXPECT_EQ(tablet.goAheadButton, QRectF(620, 0, 70, 55));
    EXPECT_EQ(tablet.goBackButton, QRectF(480, 2, 70, 50));
    EXPECT_EQ(tablet.searchTextField, QRectF(5, 5, 460, 45));
    EXPECT_EQ(tablet.searchLabel, QRectF(550, 2, 70, 50));
    const VLWebSearchView::Layout wide = VLWebSearchView::layoutForWidth(1024);
    EXPECT_NEAR(wide.doneButton.x(), 933.33, 0.01);
    EXPECT_NEAR(wide.doneButton.width(), 93.33, 0.01);
    EXPECT_NEAR(wide.goBackButton.width(), 93.33, 0.01);

    VLWebSearchView bar(QRect(0, 0, 1024, 55), m_window.get());
    RecordingSearchDelegate delegate;
    bar.setDelegete(&delegate);
    // The widget gets whole pixels, 933 and 93, and the height keeps its 55: only the horizontal
    // figures follow the width.
    EXPECT_EQ(bar.doneButton()->geometry(), QRect(933, 0, 93, 55));
    bar.searchTextField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(bar.textFieldShouldReturn());
    EXPECT_TRUE(delegate.calls.isEmpty());
    bar.searchTextField()->setText(QStringLiteral("a b"));
    EXPECT_TRUE(bar.textFieldShouldReturn());
    bar.searchLabel()->setText(QStringLiteral("1/3"));
    // Clearing the field tells the delegate to remove the highlights, puts "Find" back in place of
    // the count and empties the text. The refused blanks left no call behind, so "begin" comes
    // first in the list.
    bar.textFieldShouldClear();
    EXPECT_EQ(delegate.calls, (QStringList { "begin:a b", "remove" }));
    EXPECT_EQ(bar.searchLabel()->text(), "Find");
    EXPECT_TRUE(bar.searchTextField()->text().isEmpty());
}

} // namespace
