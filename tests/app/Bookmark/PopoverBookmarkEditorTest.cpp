#include "app/Bookmark/BookmarkEditControllerViewController.h"
#include "app/Bookmark/FolderViewCell.h"
#include "tests/app/Bookmark/BookmarkScreenTest.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Editor = BookmarkEditControllerViewController;

class PopoverBookmarkEditorTest : public BookmarkScreenTest {
protected:
    void SetUp() override
    {
        BookmarkScreenTest::SetUp();
        nav = std::make_unique<VLNavigationController>(new QWidget);
        nav->resize(320, 600);
        nav->show();
    }

    // An editor pushed as the popover list pushes it, with its Save button.
    Editor *open(const Bookmark &record, int option)
    {
        auto *editor = new Editor(record, option);
        nav->pushViewController(editor);
        save = new QPushButton(QStringLiteral("Save"));
        editor->setDoneButton(save);
        QCoreApplication::processEvents();
        return editor;
    }
    static Bookmark newRecord(qint32 type, quint32 parent)
    {
        Bookmark record;
        record.type = type;
        record.parentID = parent;
        if (type == 1)
            record.ID = Editor::NoRow;
        return record;
    }
    std::optional<Bookmark> row(quint32 id)
    {
        std::optional<Bookmark> found;
        store()->inDatabase(
            [&](VLDatabase *db) { found = BookmarkDBUtils::bookmarkWithIDDb(qint32(id), db); });
        return found;
    }
    QStringList titlesIn(quint32 folder)
    {
        QStringList titles;
        store()->inDatabase([&](VLDatabase *db) {
            for (const Bookmark &b : BookmarkDBUtils::selectBookmarksInDBDb(qint32(folder), db))
                titles << b.title;
        });
        return titles;
    }
    static QStringList rowTitles(const Editor *editor)
    {
        QStringList titles;
        for (const Bookmark &f : editor->folders())
            titles << QString(int(f.depth), QLatin1Char('-')) + f.title;
        return titles;
    }

    QPushButton *save = nullptr;
};

// Suggested names, with D the default name: the children of the folder decide, the prefix is taken
// literally (its "%" and "_" match only themselves), and the numbered names always use D.
TEST_F(PopoverBookmarkEditorTest, suggestsTheFirstFreeName)
{
    const QString d = tr("bookmark_newfolder_defaultname");
    struct Case {
        QStringList children;
        QString prefix;
        QString expected;
    };
    const QList<Case> cases {
        { {}, QString(), d },
        { { d }, QString(), d + " (1)" },
        { { d, d + " (1)" }, QString(), d + " (2)" },
        { { d + " (1)", d }, "   ", d + " (2)" },
        { { d + " x" }, QString(), d + " (1)" }, // begins with D, so D itself is not offered
        { { "axb" }, "a_b", "a_b" },
        { { "100 of them" }, "100%", "100%" },
        { { "a_b" }, "a_b", d + " (1)" },
        { { "Other" }, QString(), d },
    };
    for (const Case &c : cases) {
        execute("delete from bookmarks");
        const quint32 folder = add("Parent", QString(), 0);
        add(d, QString(), 0); // a sibling of the folder, not a child: does not count
        for (const QString &child : c.children)
            add(child, QString(), qint32(folder));
        QString suggested;
        store()->inDatabase([&](VLDatabase *db) {
            suggested = Editor::suggestionNewFolderNameInFolderTitlePrefixDb(folder, c.prefix, db);
        });
        EXPECT_EQ(suggested, c.expected)
            << c.children.join('|').toStdString() << " / " << c.prefix.toStdString();
    }
}

// The folder section starts on the entry's parent, unfolds on its first tap into the whole tree in
// pre-order with depths, keeps the parent chosen, and, for a folder being edited, disables that
// folder and its subtree.
TEST_F(PopoverBookmarkEditorTest, unfoldsTheTreeAndDisablesTheEditedSubtree)
{
    const quint32 a = add("A", QString(), 0, 1);
    const quint32 b = add("B", QString(), 0, 2);
    const quint32 a1 = add("A1", QString(), qint32(a), 1);
    add("A1x", QString(), qint32(a1), 1);
    add("A2", QString(), qint32(a), 2);
    add("link", "http://x.test/", qint32(a), 3);

    Bookmark edited = *row(a1);
    Editor *editor = open(edited, Editor::Edit);
    ASSERT_EQ(editor->folders().size(), 1);
    EXPECT_EQ(editor->folderCell(0)->title(), "A");
    EXPECT_EQ(editor->folderCell(0)->accessory(), FolderViewCell::DisclosureIndicator);
    EXPECT_FALSE(editor->addFolderButton()->isVisible());

    QTest::mouseClick(editor->folderList()->viewport(), Qt::LeftButton, {},
        editor->folderList()->visualItemRect(editor->folderList()->item(0)).center());
    ASSERT_TRUE(editor->expandedFolders());
    EXPECT_EQ(rowTitles(editor),
        QStringList({ tr("bookmark_rootitem_name"), "-A", "--A1", "---A1x", "--A2", "-B" }));
    EXPECT_EQ(editor->selectedCellIndex(), 1u);
    EXPECT_TRUE(editor->addFolderButton()->isVisible());
    const QList<bool> enabled { true, true, false, false, true, true };
    for (int i = 0; i < enabled.size(); ++i) {
        EXPECT_EQ(editor->folderCell(i)->enable(), enabled[i]) << i;
        EXPECT_EQ(
            editor->folderCell(i)->accessory(), i == 1 ? FolderViewCell::Checkmark : FolderViewCell::None);
    }

    editor->selectRow(1, 3); // disabled: the choice stays
    EXPECT_EQ(editor->selectedCellIndex(), 1u);
    editor->selectRow(1, 5);
    EXPECT_EQ(editor->selectedCellIndex(), 5u);
    editor->titleField()->setText("A1 renamed");
    ASSERT_TRUE(editor->saveBookmark());
    EXPECT_EQ(row(a1)->parentID, b);
    EXPECT_EQ(row(a1)->title, "A1 renamed");
    EXPECT_TRUE(closeAlerts().isEmpty());
}

// The duplicate tests: in the chosen folder only, and an edit leaves its own row out.
TEST_F(PopoverBookmarkEditorTest, refusesDuplicatesInTheChosenFolder)
{
    const quint32 folder = add("F", QString(), 0);
    const quint32 link = add("Page", "http://page.test/", qint32(folder));
    add("Sub", QString(), qint32(folder));

    Editor *editor = open(*row(link), Editor::Edit);
    editor->titleField()->setText("Page again");
    EXPECT_TRUE(editor->saveBookmark());
    EXPECT_EQ(row(link)->title, "Page again");

    struct Case {
        qint32 type;
        QString title;
        QString url;
        quint32 parent;
        bool saved;
        QString alert;
    };
    const QList<Case> cases {
        { 0, "Second", "http://page.test/", folder, false, tr("bookmark_alert_message_bookmark_conflict") },
        { 0, "Elsewhere", "http://page.test/", 0, true, QString() },
        { 1, "Sub", QString(), folder, false,
            tr("bookmark_alert_message_folder_conflict").replace("%@", "Sub") },
        { 1, "<b>Sub2</b>", QString(), folder, true, QString() },
    };
    for (const Case &c : cases) {
        Editor *adder = open(newRecord(c.type, c.parent), Editor::Add);
        adder->titleField()->setText(c.title);
        if (adder->urlField())
            adder->urlField()->setText(c.url);
        EXPECT_EQ(adder->saveBookmark(), c.saved) << c.title.toStdString();
        EXPECT_EQ(closeAlerts(), c.alert.isNull() ? QStringList() : QStringList { c.alert });
        nav->popViewController();
    }
    QStringList titles = titlesIn(folder);
    titles.sort();
    EXPECT_EQ(titles, QStringList({ "<b>Sub2</b>", "Page again", "Sub" }));
}

// Save is enabled exactly while every present field holds more than white space; with the address
// fixed the field cannot change but its text is saved.
TEST_F(PopoverBookmarkEditorTest, saveButtonFollowsTheFields)
{
    Editor *editor = open(newRecord(0, 0), Editor::Add);
    struct Case {
        QString title;
        QString url;
        bool enabled;
    };
    for (const Case &c :
        QList<Case> { { "", "", false }, { "t", "  ", false }, { "  ", "u", false }, { " t ", "u", true } }) {
        editor->titleField()->clear();
        editor->urlField()->clear();
        QTest::keyClicks(editor->titleField(), c.title);
        QTest::keyClicks(editor->urlField(), c.url);
        EXPECT_EQ(save->isEnabled(), c.enabled) << c.title.toStdString() << "|" << c.url.toStdString();
    }

    Bookmark fixed = newRecord(0, 0);
    fixed.title = "Fixed";
    fixed.URL = "http://fixed.test/";
    Editor *fixedEditor = open(fixed, Editor::AddWithFixedAddress);
    EXPECT_FALSE(fixedEditor->urlField()->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    ASSERT_TRUE(fixedEditor->saveBookmark());
    EXPECT_EQ(titlesIn(0), QStringList({ "Fixed" }));
}

// A folder created in place: named with a suggestion, refused while blank (which blocks choosing,
// adding and saving), "/", "\\" and "?" are not typed in and say why, and once stored it stays even if the
// form is cancelled.
TEST_F(PopoverBookmarkEditorTest, createsFoldersInPlace)
{
    const QString d = tr("bookmark_newfolder_defaultname");
    const quint32 parent = add("P", QString(), 0);
    add(d, QString(), qint32(parent));

    Editor *editor = open(newRecord(0, parent), Editor::Add);
    editor->selectRow(1, 0);
    ASSERT_EQ(editor->selectedCellIndex(), 1u);
    QTest::mouseClick(editor->addFolderButton(), Qt::LeftButton);
    ASSERT_EQ(editor->editCellIndex(), 2u);
    QLineEdit *name = editor->folderCell(2)->textField();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), d + " (1)");
    EXPECT_EQ(editor->folders()[2].depth, 2u);

    name->clear();
    QToolTip::hideText();
    QTest::keyClicks(name, "ab");
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::keyClicks(name, "/c\\?");
    EXPECT_EQ(name->text(), "abc");
    // The refused keys say why they did nothing.
    EXPECT_EQ(QToolTip::text(), tr("bookmark_folder_name_refused_char"));
    QApplication::clipboard()->setText("x/y");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(name->text(), "x/y");

    name->setText("   ");
    const QString empty = tr("bookmark_alert_message_bookmark_title_empty");
    editor->selectRow(1, 0);
    EXPECT_EQ(editor->selectedCellIndex(), 2u);
    EXPECT_EQ(closeAlerts(), QStringList { empty });
    editor->addFolderBtnDidClick();
    EXPECT_EQ(closeAlerts(), QStringList { empty });
    editor->titleField()->setText("t");
    editor->urlField()->setText("http://t.test/");
    EXPECT_FALSE(editor->saveBookmark());
    EXPECT_EQ(closeAlerts(), QStringList { empty });
    EXPECT_EQ(titlesIn(parent), QStringList { d });

    name->setText("Made here");
    editor->selectRow(1, 0);
    EXPECT_EQ(editor->editCellIndex(), Editor::NoRow);
    EXPECT_EQ(editor->folderCell(2)->textField(), nullptr);
    EXPECT_EQ(editor->folderCell(2)->title(), "Made here");
    // Return in a new folder's name stores it, as a click elsewhere in the form does.
    QTest::mouseClick(editor->addFolderButton(), Qt::LeftButton);
    ASSERT_NE(editor->editCellIndex(), Editor::NoRow);
    const int named = int(editor->editCellIndex());
    name = editor->folderCell(named)->textField();
    ASSERT_NE(name, nullptr);
    name->clear();
    QTest::keyClicks(name, "By Return");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->editCellIndex() == Editor::NoRow; }, 5000));
    EXPECT_EQ(closeAlerts(), QStringList());
    EXPECT_EQ(editor->folderCell(named)->title(), "By Return");
    EXPECT_NE(editor->folders()[named].ID, Editor::NoRow); // stored
    const quint32 chosen = editor->folders()[named].parentID;

    nav->popViewController(); // cancelled
    EXPECT_EQ(titlesIn(parent), QStringList({ d, "Made here" })); // unpositioned rows list first
    EXPECT_TRUE(titlesIn(chosen).contains("By Return"));
}

} // namespace
