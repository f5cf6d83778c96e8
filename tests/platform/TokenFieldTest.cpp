// The token field as a person types into it: separators and Return make chips, a refused part
// stays to be corrected, Backspace in the empty edit takes the last chip back, the contact button
// shows only while editing, and the field grows a row when the chips fill the first.
#include "platform/VLTokenField.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Refuses titles that begin with "x" and tokens beyond countLimit; records what it was asked.
class TokenGatekeeper : public VLTokenFieldDelegate {
public:
    // The title is recorded before the decision, so refused tokens show up in asked but not in
    // added. The limit compares the tokens already in the field: with three present and a limit of
    // 3, a fourth is refused.
    bool tokenFieldWillAddToken(VLTokenField *field, VLToken *token) override
    {
        asked << token->title();
        return !token->title().startsWith(QLatin1Char('x')) && field->tokens().size() < countLimit;
    }
    void tokenFieldDidAddToken(VLTokenField *, VLToken *token) override { added << token->title(); }
    // With keepTokens empty each removal is allowed; otherwise just the titles listed there are
    // held back.
    bool tokenFieldWillRemoveToken(VLTokenField *, VLToken *token) override
    {
        removalAsked << token->title();
        return keepTokens.isEmpty() || !keepTokens.contains(token->title());
    }
    int countLimit = 3;
    QStringList asked;
    QStringList added;
    QStringList removalAsked;
    QStringList keepTokens;
};

// Puts the token field in a real, active window beside a plain line edit that can take the focus
// away. The gate is declared before the window, so it is destroyed after it, and the field never
// holds a pointer to a delegate that is already gone.
class TokenFieldTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(420, 300);
        auto *layout = new QVBoxLayout(window.get());
        field = new VLTokenField;
        field->setDelegate(&gate);
        // Adding the field to the layout makes it a child of the window, which then deletes it;
        // the raw pointers in the fixture own nothing.
        layout->addWidget(field);
        other = new QLineEdit;
        layout->addWidget(other);
        layout->addStretch(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A widget gets the keyboard focus only while its window is active, so activation has to
        // be complete before setFocus() is called and waited for.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->lineEdit()->setFocus();
        ASSERT_TRUE(VLWait::waitFor([&] { return field->lineEdit()->hasFocus(); }));
    }
    void type(const QString &text) { QTest::keyClicks(field->lineEdit(), text); }

    TokenGatekeeper gate;
    std::unique_ptr<QWidget> window;
    VLTokenField *field = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(TokenFieldTest, SeparatorsAndReturnMakeTokensAndARefusedPartStaysInTheEdit)
{
    struct Case {
        const char *typed;
        QStringList tokens;
        const char *left;
    };
    const Case cases[] = {
        { "ann,bob", { "ann" }, "bob" }, { "ann;bob;", { "ann", "bob" }, "" },
        { "ann bob ", { "ann", "bob" }, "" }, { " , ;ann, ", { "ann" }, "" },
        { "xeno,", {}, "xeno" }, // refused: kept for correcting, without the separator
    };
    // Empties the field between cases, so that leftovers neither mix with the next result nor
    // count toward the limit of three. The token list is read anew on each turn because every
    // removal changes it.
    auto clear = [&] {
        while (!field->tokens().isEmpty())
            field->removeToken(field->tokens().last());
        field->lineEdit()->clear();
    };
    for (const Case &c : cases) {
        // Adds the typed text to each failure message, as the rows share the same two checks.
        SCOPED_TRACE(c.typed);
        clear();
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(field->tokenTitles(), c.tokens);
        EXPECT_EQ(field->lineEdit()->text(), QString::fromUtf8(c.left));
    }

    // Pasted text is split the same way; the part after the last separator stays to be typed on.
    clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("ann,xeno;bob"));
    QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    // "ann" becomes a chip, "xeno" is refused, and "bob" has no separator after it. The two
    // remaining parts stay in the edit, joined by a space in place of the semicolon.
    EXPECT_EQ(field->tokenTitles(), QStringList { "ann" });
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("xeno bob"));

    clear();
    type(QStringLiteral("carol"));
    // Return takes the text as it stands, without a separator behind it.
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(field->tokenTitles(), QStringList { "carol" });
    EXPECT_TRUE(field->lineEdit()->text().isEmpty());
}

TEST_F(TokenFieldTest, TheDelegateSeesEveryTokenAndItsRefusalHolds)
{
    type(QStringLiteral("a1,a2,a3,a4,"));
    // The fourth title reaches the delegate when three tokens exist, so it is asked about but not
    // added, and it stays in the edit without its comma.
    EXPECT_EQ(gate.asked, (QStringList { "a1", "a2", "a3", "a4" }));
    EXPECT_EQ(gate.added, (QStringList { "a1", "a2", "a3" }));
    EXPECT_EQ(field->tokenTitles(), (QStringList { "a1", "a2", "a3" }));
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("a4"));

    // A token the owner adds goes through the same door, and carries its object.
    while (!field->tokens().isEmpty())
        field->removeToken(field->tokens().last());
    // The field was emptied first because the limit of three would refuse this token as well. An
    // empty title is accepted, since the gate objects just to a leading "x".
    VLToken *token = field->addTokenWithTitle(QString(), QVariant(42));
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(field->tokens().last()->representedObject(), QVariant(42));
    // A refusal reaches the caller as a null result, so code that adds tokens itself has to check
    // for it.
    EXPECT_EQ(field->addTokenWithTitle(QStringLiteral("xray")), nullptr);
}

TEST_F(TokenFieldTest, BackspaceInTheEmptyEditRemovesTheLastTokenUnlessTheDelegateKeepsIt)
{
    type(QStringLiteral("one,two,"));
    ASSERT_EQ(field->tokenTitles(), (QStringList { "one", "two" }));
    type(QStringLiteral("t"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace); // deletes the typed letter only
    EXPECT_EQ(field->tokenTitles(), (QStringList { "one", "two" }));
    // The edit is empty now, so the same key takes the last chip, "two".
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->tokenTitles(), QStringList { "one" });
    gate.keepTokens = QStringList { "one" };
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field->tokenTitles(), QStringList { "one" });
    // Holds exactly two titles: the Backspace that deleted the letter asked nothing, and the one
    // that left "one" in place did ask.
    EXPECT_EQ(gate.removalAsked, (QStringList { "two", "one" }));
}

TEST_F(TokenFieldTest, TheContactButtonShowsWhileEditingAndLeavingTokenizes)
{
    QSignalSpy clicked(field, &VLTokenField::contactButtonClicked);
    EXPECT_TRUE(field->isEditing());
    ASSERT_TRUE(field->contactButton()->isVisible());
    QTest::mouseClick(field->contactButton(), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(field->lineEdit()->hasFocus()); // the button takes no focus

    type(QStringLiteral("dora"));
    // Moving the focus elsewhere ends editing and turns the pending "dora" into a chip, though no
    // separator was typed.
    other->setFocus();
    ASSERT_TRUE(VLWait::waitFor([&] { return !field->isEditing(); }));
    EXPECT_FALSE(field->contactButton()->isVisible());
    EXPECT_EQ(field->tokenTitles(), QStringList { "dora" });

    field->lineEdit()->setFocus();
    ASSERT_TRUE(VLWait::waitFor([&] { return field->contactButton()->isVisible(); }));
    type(QStringLiteral("emil"));
    // Ending the editing in code has the same effect as losing the focus, and it is complete on
    // return: the checks follow without a wait.
    field->endEditing();
    EXPECT_EQ(field->tokenTitles(), (QStringList { "dora", "emil" }));
    EXPECT_FALSE(field->lineEdit()->hasFocus());
    EXPECT_FALSE(field->contactButton()->isVisible());
}

TEST_F(TokenFieldTest, TheFieldGrowsARowWhenTheTokensFillTheFirst)
{
    // The default limit of three could refuse tokens before the first row is full.
    gate.countLimit = 100;
    QSignalSpy changed(field, &VLTokenField::frameDidChange);
    const int oneRow = field->height();
    field->addTokenWithTitle(QStringLiteral("ann"));
    // Lets pending layout events run first, so the height compared is the one after the token was
    // placed.
    QCoreApplication::processEvents();
    EXPECT_EQ(field->height(), oneRow);
    EXPECT_EQ(changed.count(), 0);
    // Stops at the first growth. The bound of ten keeps the loop finite if the field never grows,
    // in which case the height check after it fails.
    for (int i = 0; i < 10 && field->height() == oneRow; ++i) {
        field->addTokenWithTitle(QStringLiteral("someone.%1@example.com").arg(i));
        QCoreApplication::processEvents();
    }
    EXPECT_GT(field->height(), oneRow);
    EXPECT_GE(changed.count(), 1);
    // Every chip and the edit lie inside the field, none over another.
    QList<QRect> boxes;
    for (VLToken *token : field->tokens())
        boxes << token->geometry();
    boxes << field->lineEdit()->geometry();
    // Starting the inner loop at i + 1 compares each pair once and no box with itself.
    for (int i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(field->rect().contains(boxes.at(i))) << i;
        for (int j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes.at(i).intersects(boxes.at(j))) << i << " " << j;
    }
    // Removing from the end leaves "ann", which was shown above to fit in one row. The wait allows
    // the height to settle in a later pass of the event loop.
    while (field->tokens().size() > 1)
        field->removeToken(field->tokens().last());
    ASSERT_TRUE(VLWait::waitFor([&] { return field->height() == oneRow; }));
}

} // namespace
