#include "core/Bookmark/BookmarkFolderTree.h"

#include <QHash>

#include <unordered_set>
#include <vector>

QList<BookmarkForList> BookmarkFolderTree::build(
    const QList<Bookmark> &folders, const QString &rootTitle, std::optional<quint32> excluded)
{
    QHash<quint32, std::vector<int>> children; // parent id -> indexes into folders, store order
    for (int i = 0; i < folders.size(); ++i)
        children[folders[i].parentID].push_back(i);

    Bookmark root(rootTitle, QString());
    root.type = 1;
    QList<BookmarkForList> list { BookmarkForList(root, 0) };

    // Depth first with an explicit stack (a tree may be thousands deep). The stack is filled so
    // that it pops the root's folders in store order and every other folder's in reverse.
    struct Entry {
        int index;
        qint32 level;
    };
    std::vector<Entry> stack;
    const auto pushChildren = [&](quint32 parent, qint32 level) {
        const auto found = children.constFind(parent);
        if (found == children.constEnd())
            return;
        const std::vector<int> &kids = *found;
        if (parent == 0) {
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({ *it, level });
        } else {
            for (int index : kids)
                stack.push_back({ index, level });
        }
    };
    std::unordered_set<quint32> placed { 0 };
    pushChildren(0, 1);
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const Bookmark &folder = folders[entry.index];
        if (folder.ID == 0 || (excluded && folder.ID == *excluded) || !placed.insert(folder.ID).second)
            continue;
        list.append(BookmarkForList(folder, entry.level));
        pushChildren(folder.ID, entry.level + 1);
    }
    return list;
}
