/*
 * Checks how a flat set of folder rows becomes an indented list: a root entry with the caller's
 * name at level 0, then folders depth first. The expected lists are plain text with one dot per
 * level before the title, so a wrong order and a wrong depth both show up in one comparison. The
 * second test uses a very long parent chain to check the walk at depth.
 */
#include "core/Bookmark/BookmarkFolderTree.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

Bookmark folder(quint32 id, quint32 parent, const char *title)
{
    Bookmark b(QString::fromLatin1(title), QString());
    b.ID = id;
    b.parentID = parent;
    b.type = 1;
    return b;
}

QStringList shown(const QList<BookmarkForList> &list)
{
    QStringList out;
    for (const BookmarkForList &node : list)
        out << QStringLiteral("%1%2").arg(QString(node.level, QLatin1Char('.')), node.bookmarkForList.title);
    return out;
}

TEST(BookmarkFolderTreeTest, OrderExclusionAndUnreachableFolders)
{
    // Store order: A (root), B (root), a1 (in A), a2 (in A), x (in a2).
    const QList<Bookmark> example { folder(1, 0, "A"), folder(2, 0, "B"), folder(3, 1, "a1"),
        folder(4, 1, "a2"), folder(5, 4, "x") };
    struct Case {
        const char *name;
        QList<Bookmark> folders;
        std::optional<quint32> excluded;
        QStringList list;
    };
    // Top-level folders keep store order, but the children of A come out reversed: a2 (id 4)
    // before a1 (id 3). Excluding a folder drops its subtree too, so x disappears with a2.
    const QList<Case> cases {
        { "example", example, std::nullopt, { "Fav", ".A", "..a2", "...x", "..a1", ".B" } },
        { "a2 excluded", example, 4u, { "Fav", ".A", "..a1", ".B" } },
        { "top level excluded", example, 1u, { "Fav", ".B" } },
        { "no folders", {}, std::nullopt, { "Fav" } },
        { "orphan and cycle",
            { folder(1, 0, "A"), folder(2, 99, "orphan"), folder(3, 4, "c1"), folder(4, 3, "c2"),
                folder(5, 5, "self") },
            std::nullopt, { "Fav", ".A" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(BookmarkFolderTree::build(c.folders, QStringLiteral("Fav"), c.excluded)), c.list);
    }
}

TEST(BookmarkFolderTreeTest, RootNodeAndDeepChains)
{
    QList<Bookmark> chain;
    // Folder 1 hangs under the root (parent 0) and each later one under the id before it, so
    // folder 10000 sits at level 10000.
    for (quint32 id = 1; id <= 10000; ++id)
        chain << folder(id, id - 1, "f");
    const QList<BookmarkForList> list = BookmarkFolderTree::build(chain, QStringLiteral("Fav"));
    ASSERT_EQ(list.size(), 10001);
    EXPECT_EQ(list.first().bookmarkForList.ID, 0u);
    EXPECT_EQ(list.first().level, 0);
    EXPECT_EQ(list.last().level, 10000);
    EXPECT_EQ(list.first().description(), QStringLiteral(" level = 0 ; name = Fav;"));
}

} // namespace
