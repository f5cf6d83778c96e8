/*
 * Runs the form that adds or edits one bookmark or folder and chooses its parent folder. The
 * folder list starts folded to one row, the current parent, and a click unfolds it into the tree
 * read from the store. An index in m_folders is also the row in the list; m_selectedCellIndex
 * marks the chosen parent and m_editCellIndex the one new folder still being named, or NoRow. That
 * folder must be stored through saveNewFolder() before another selection, another new folder or
 * the final save can go on.
 */
#include "app/Bookmark/BookmarkEditControllerViewController.h"

#include "app/Bookmark/FolderViewCell.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLAccessibility.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLStringFormat.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QToolTip>
#include <QVBoxLayout>

#include <vector>

namespace {

// A LIKE pattern that matches texts beginning with the prefix taken literally.
QString likePrefixPattern(const QString &prefix)
{
    QString escaped;
    for (const QChar c : prefix) {
        // The backslash is escaped too, since the query names it as its ESCAPE character: 50%_a
        // becomes 50\%\_a%.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped + QLatin1Char('%');
}

} // namespace

BookmarkEditControllerViewController::BookmarkEditControllerViewController(
    const Bookmark &record, int option, QWidget *parent)
    : VLBaseViewController(parent)
    , m_bookmarkItem(record)
    , m_option(option)
{
    setFixedSize(320, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    const auto addField = [&](const QString &text) {
        auto *field = new QLineEdit(text, this);
        VLAccessibility::addClearButton(field);
        connect(field, &QLineEdit::textEdited, this, [this] { checkBarButtonState(); });
        layout->addWidget(field);
        return field;
    };
    m_titleField = addField(m_bookmarkItem.title);
    m_titleField->setObjectName(QStringLiteral("bmTitleTextField"));
    m_titleField->setPlaceholderText(VLLocalizedString("bookmark_editview_textfield_placeholder_title"));
    // A folder has no address, so m_urlField stays null for it and later code tests the pointer
    // before use.
    if (!m_bookmarkItem.isFolder()) {
        m_urlField = addField(m_bookmarkItem.URL);
        m_urlField->setObjectName(QStringLiteral("bmUrlTextField"));
        m_urlField->setPlaceholderText(QStringLiteral("http://"));
        m_urlField->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
        if (m_option == AddWithFixedAddress)
            m_urlField->setEnabled(false);
    }

    auto *header = new QLabel(VLLocalizedString("bookmark_editview_section_title_select_folder"), this);
    header->setTextFormat(Qt::PlainText);
    layout->addWidget(header);
    m_folderList = new QListWidget(this);
    m_folderList->setObjectName(QStringLiteral("folderList"));
    // The chosen folder is shown by a checkmark in its cell, so the list's own selection is
    // switched off.
    m_folderList->setSelectionMode(QAbstractItemView::NoSelection);
    connect(m_folderList, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(1, m_folderList->row(item)); });
    layout->addWidget(m_folderList, 1);

    // The toolbar, shown while the tree is unfolded.
    m_addFolder = new QPushButton(VLLocalizedString("bookmark_barbutton_title_addfolder"), this);
    m_addFolder->setObjectName(QStringLiteral("addFolderButton"));
    connect(m_addFolder, &QPushButton::clicked, this,
        &BookmarkEditControllerViewController::addFolderBtnDidClick);
    layout->addWidget(m_addFolder);

    // Has to follow the creation of m_folderList and m_addFolder: it fills the first and hides the
    // second.
    loadStartFolder();
    m_titleField->setFocus();
}

void BookmarkEditControllerViewController::setDoneButton(QAbstractButton *button)
{
    m_doneButton = button;
    VLNavigationController::setRightBarWidget(this, button);
    // The first check happens here, because checkBarButtonState() does nothing until there is a
    // button.
    checkBarButtonState();
}

// Builds the result on a copy, so m_bookmarkItem keeps the parent and texts the form was opened
// with. A folder still being named has NoRow as its ID, which is why saveBookmark() stores it
// before reading the record here. A selection outside the list falls back to the root.
Bookmark BookmarkEditControllerViewController::bookmark() const
{
    Bookmark record = m_bookmarkItem;
    record.title = m_titleField->text();
    record.URL = m_urlField ? m_urlField->text() : QString();
    record.parentID = m_folders.value(int(m_selectedCellIndex), rootFolder()).ID;
    return record;
}

Bookmark BookmarkEditControllerViewController::rootFolder()
{
    // The root row is made here, not read from the store; type 1 is also what new folders get.
    Bookmark root(VLLocalizedString("bookmark_rootitem_name"), QString());
    root.type = 1;
    return root;
}

void BookmarkEditControllerViewController::loadStartFolder()
{
    std::optional<Bookmark> parent;
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        parent = BookmarkDBUtils::bookmarkWithIDDb(qint32(m_bookmarkItem.parentID), db);
        return true;
    });
    // A parent that is gone, or is not a folder, starts the form on the root.
    m_folders = { parent && parent->isFolder() ? *parent : rootFolder() };
    // Folded, the list holds just the parent's row, so index 0 is the selection and no row is
    // being named.
    setExpandedFolders(false);
    m_editCellIndex = NoRow;
    m_selectedCellIndex = 0;
    rebuildFolderRows();
}

void BookmarkEditControllerViewController::setExpandedFolders(bool expanded)
{
    m_expandedFolders = expanded;
    m_addFolder->setVisible(expanded);
}

// Appends the tree below folder to m_folders in display order, each folder followed directly by
// its own subtree. The caller has already put folder itself into the list, and its depth is the
// base for the indentation.
void BookmarkEditControllerViewController::loadSubFoldersOfDb(const Bookmark &folder, VLDatabase *db)
{
    // Depth first with an explicit stack, so neither a deep tree nor a loop in the parents can
    // exhaust the call stack; the visited set ends a loop.
    QSet<quint32> visited { folder.ID };
    std::vector<Bookmark> stack;
    const auto pushChildren = [&](const Bookmark &parent) {
        QList<Bookmark> children = BookmarkDBUtils::selectBookmarkFoldersDb(qint32(parent.ID), db);
        // Pushed in reverse so that the first child is popped first: with A1 under A, the children
        // A and B come out as A, A1, B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            it->depth = parent.depth + 1;
            stack.push_back(*it);
        }
    };
    pushChildren(folder);
    while (!stack.empty()) {
        const Bookmark child = stack.back();
        stack.pop_back();
        if (visited.contains(child.ID))
            continue;
        visited.insert(child.ID);
        m_folders.append(child);
        // The record's present parent becomes the selected row. When none matches, the index keeps
        // the 0 from loadStartFolder(), which is the root's row once unfolded.
        if (child.ID == m_bookmarkItem.parentID && m_bookmarkItem.parentID != 0)
            m_selectedCellIndex = quint32(m_folders.size() - 1);
        pushChildren(child);
    }
}

std::optional<Bookmark> BookmarkEditControllerViewController::findBookmarkWithID(quint32 id) const
{
    for (const Bookmark &folder : m_folders) {
        if (folder.ID == id)
            return folder;
    }
    return std::nullopt;
}

// Climbs from the record's parent through the rows in m_folders, so the tree must be loaded;
// configureFolderRow() asks only when it is unfolded. With 5 under 3 under 1, asking whether 5
// lies in 1 visits 3, then 1, and answers true. A folder is not counted as its own descendant, and
// the seen set ends a loop in the parents.
bool BookmarkEditControllerViewController::bookmarkIsDescendantOfFolder(
    const Bookmark &record, const Bookmark &folder) const
{
    QSet<quint32> seen;
    std::optional<Bookmark> step = findBookmarkWithID(record.parentID);
    while (step && step->ID != 0 && !seen.contains(step->ID)) {
        if (step->ID == folder.ID)
            return true;
        seen.insert(step->ID);
        step = findBookmarkWithID(step->parentID);
    }
    return false;
}

FolderViewCell *BookmarkEditControllerViewController::folderCell(int row) const
{
    return qobject_cast<FolderViewCell *>(m_folderList->itemWidget(m_folderList->item(row)));
}

// Replaces all cells, and with them any name typed into one, so a title must be copied into
// m_folders beforehand, as saveNewFolder() does. Cell pointers from before the call must not be
// used after it.
void BookmarkEditControllerViewController::rebuildFolderRows()
{
    m_folderList->clear();
    for (int row = 0; row < m_folders.size(); ++row) {
        auto *item = new QListWidgetItem(m_folderList);
        auto *cell = new FolderViewCell(quint32(row) == m_editCellIndex);
        item->setSizeHint(QSize(0, 44));
        m_folderList->setItemWidget(item, cell);
        if (QLineEdit *field = cell->textField()) {
            field->installEventFilter(this);
            // Return stores the folder being named, as a click elsewhere in the form does; once
            // the key is through, since storing it makes the rows (this field's too) anew.
            connect(
                field, &QLineEdit::returnPressed, this, [this] { saveNewFolder(); }, Qt::QueuedConnection);
        }
        configureFolderRow(row);
    }
}

void BookmarkEditControllerViewController::configureFolderRow(int row)
{
    FolderViewCell *cell = folderCell(row);
    const Bookmark &folder = m_folders[row];
    cell->setTitle(folder.title);
    cell->setIndentationLevel(int(folder.depth));
    // A folder placed in itself or in one of its descendants would form a loop cut off from the
    // root, so those rows are disabled while a folder is being edited.
    const bool enabled = !(m_expandedFolders && m_bookmarkItem.isFolder()
        && (folder.ID == m_bookmarkItem.ID || bookmarkIsDescendantOfFolder(folder, m_bookmarkItem)));
    cell->setEnable(enabled);
    m_folderList->item(row)->setFlags(enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags);
    if (!m_expandedFolders)
        cell->setAccessory(FolderViewCell::DisclosureIndicator);
    else
        cell->setAccessory(
            quint32(row) == m_selectedCellIndex ? FolderViewCell::Checkmark : FolderViewCell::None);
}

void BookmarkEditControllerViewController::checkBarButtonState()
{
    if (!m_doneButton)
        return;
    // The name of a new folder in the list plays no part here; saveNewFolder() checks it.
    m_doneButton->setEnabled(
        !VLIsBlank(m_titleField->text()) && !(m_urlField && VLIsBlank(m_urlField->text())));
}

// Section 0 is the text fields, with row 0 the title, and section 1 the folder list. The first
// click on the folded list only unfolds it; clicks after that choose a parent.
void BookmarkEditControllerViewController::selectRow(int section, int row)
{
    // Refused before saveNewFolder(), so a click on a disabled row does not store the folder being
    // named.
    if (section == 1 && (row < 0 || row >= m_folders.size() || !folderCell(row)->enable()))
        return;
    // Storing the named folder rebuilds the cells but keeps the order of m_folders, so row still
    // means the same folder afterwards.
    if (!saveNewFolder())
        return;
    if (section == 0) {
        QLineEdit *field = row == 0 ? m_titleField : m_urlField;
        if (field)
            field->setFocus();
        return;
    }
    m_titleField->clearFocus();
    if (m_urlField)
        m_urlField->clearFocus();
    if (m_expandedFolders) {
        m_selectedCellIndex = quint32(row);
        // The checkmark leaves one row and enters another, so the rows are configured again; the
        // cells themselves can stay.
        for (int i = 0; i < m_folders.size(); ++i)
            configureFolderRow(i);
        return;
    }
    // The single parent row gives way to the root, under which the tree is appended. The unfolded
    // flag has to be set before the rows are rebuilt, because configureFolderRow() reads it.
    m_folders = { rootFolder() };
    setExpandedFolders(true);
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        loadSubFoldersOfDb(m_folders.first(), db);
        return true;
    });
    rebuildFolderRows();
}

// Inserts the new folder directly below the selected one, as its first child: with row 2 at depth
// 1 selected, it becomes row 3 at depth 2. It also becomes the selection, so the record will be
// saved inside it.
void BookmarkEditControllerViewController::addFolderBtnDidClick()
{
    // m_editCellIndex can mark only one row, so a folder still being named is stored first.
    if (!saveNewFolder())
        return;
    const Bookmark parent = m_folders.value(int(m_selectedCellIndex), rootFolder());
    m_editCellIndex = m_selectedCellIndex + 1;
    Bookmark folder;
    folder.type = 1;
    // Holds the place until saveNewFolder() puts in the ID that the insert returns.
    folder.ID = NoRow;
    folder.parentID = parent.ID;
    folder.depth = parent.depth + 1;
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        folder.title = suggestionNewFolderNameInFolderDb(parent.ID, db);
        return true;
    });
    // Still empty when the store access gave no suggestion.
    if (folder.title.isEmpty())
        folder.title = VLLocalizedString("bookmark_newfolder_defaultname");
    m_folders.insert(int(m_editCellIndex), folder);
    m_selectedCellIndex = m_editCellIndex;
    rebuildFolderRows();
    // The cell with the name field exists only after the rebuild, so the focus comes last.
    folderCell(int(m_editCellIndex))->becomeFirstResponder();
}

// Answers true when no folder is being named or when it has been stored. On false an alert has
// been shown and the row stays in editing, so callers must stop and let the person correct the
// name.
bool BookmarkEditControllerViewController::saveNewFolder()
{
    if (m_editCellIndex == NoRow)
        return true;
    // A reference, so the title and the new ID land in the row itself; it stays valid because
    // nothing below adds or removes rows.
    Bookmark &folder = m_folders[int(m_editCellIndex)];
    folder.title = folderCell(int(m_editCellIndex))->title();
    folder.type = 1;
    if (VLIsBlank(folder.title)) {
        showAlert(VLLocalizedString("bookmark_alert_message_bookmark_title_empty"));
        return false;
    }
    bool duplicate = false;
    // Starts as failed, so an access that does not reach the insert is reported as a save error.
    qint64 id = VLDatabaseBuilderFailed;
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        duplicate = !BookmarkDBUtils::canAddFolderInFolderDb(folder.title, qint32(folder.parentID), db);
        if (!duplicate)
            id = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(folder, qint32(folder.parentID), 1, db);
        return true;
    });
    if (duplicate) {
        showAlert(VLStringWithFormat(
            VLLocalizedString("bookmark_alert_message_folder_conflict"), { folder.title }));
        return false;
    }
    if (id == VLDatabaseBuilderFailed || id <= 0) {
        showAlert(VLLocalizedString("bookmark_alert_message_bookmark_save_error"));
        return false;
    }
    folder.ID = quint32(id);
    // Cleared before the rebuild, so the row comes back as an ordinary cell. A second call, such
    // as one queued by Return, then finds nothing to store.
    m_editCellIndex = NoRow;
    rebuildFolderRows();
    return true;
}

// Inserts the record when adding and updates its row otherwise, in both cases only after looking
// for a duplicate in the chosen folder. duplicate and stored are kept apart so that a conflict and
// a failed write get different messages.
bool BookmarkEditControllerViewController::saveBookmark()
{
    // Has to come before bookmark(), since it gives a newly made parent folder its real ID.
    if (!saveNewFolder())
        return false;
    const Bookmark record = bookmark();
    const bool folder = record.isFolder();
    bool duplicate = false;
    bool stored = false;
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        if (m_option == Add || m_option == AddWithFixedAddress) {
            duplicate = folder
                ? !BookmarkDBUtils::canAddFolderInFolderDb(record.title, qint32(record.parentID), db)
                : !BookmarkDBUtils::canAddURLInFolderDb(record.URL, qint32(record.parentID), db);
            if (duplicate)
                return true;
            const qint64 id
                = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(record, qint32(record.parentID), 1, db);
            stored = id != VLDatabaseBuilderFailed && id > 0;
            return true;
        }
        // A folder is compared by title, a bookmark by address. The query leaves out the record's
        // own ID; otherwise saving an unchanged record would conflict with itself. Table and
        // column names cannot be bound as parameters, so they are formatted in, while the values
        // are bound.
        const QString column = folder ? VLBookmarkColumnTitle : VLBookmarkColumnUrl;
        const std::unique_ptr<VLResultSet> rows = db->executeQuery(
            VLStringWithFormat(QStringLiteral("SELECT COUNT(*) FROM %@ WHERE %@ != ? AND %@ = ? AND %@ = ?"),
                { VLBookmarkTable, VLBookmarkColumnID, VLBookmarkColumnParentID, column }),
            { record.ID, record.parentID, folder ? record.title : record.URL });
        // stored is still false here, so a failed query ends in the save error below.
        if (!rows || !rows->next())
            return true;
        duplicate = rows->intForColumnIndex(0) != 0;
        if (duplicate)
            return true;
        QVariantMap values { { VLBookmarkColumnTitle, record.title },
            { VLBookmarkColumnParentID, record.parentID } };
        // The address column of a folder is left as it is.
        if (!folder)
            values.insert(VLBookmarkColumnUrl, record.URL);
        const qint64 changed = db->updateTableContentValuesWhereWhereArgs(VLBookmarkTable, values,
            VLStringWithFormat(QStringLiteral("%@ = ?"), { VLBookmarkColumnID }), { record.ID });
        // An update that changes no row, as when the record is gone by now, counts as a failure.
        stored = changed != VLDatabaseBuilderFailed && changed > 0;
        return true;
    });
    if (duplicate) {
        showAlert(folder ? VLStringWithFormat(
                      VLLocalizedString("bookmark_alert_message_folder_conflict"), { record.title })
                         : VLLocalizedString("bookmark_alert_message_bookmark_conflict"));
        return false;
    }
    if (!stored) {
        showAlert(VLLocalizedString("bookmark_alert_message_bookmark_save_error"));
        return false;
    }
    return true;
}

QString BookmarkEditControllerViewController::suggestionNewFolderNameInFolderDb(
    quint32 folderId, VLDatabase *db)
{
    return suggestionNewFolderNameInFolderTitlePrefixDb(folderId, QString(), db);
}

// With a blank prefix the default name is used if no title in the folder begins with it, else the
// first free numbered one: with "New" and "New (1)" present, a default name of "New" leads to "New
// (2)".
QString BookmarkEditControllerViewController::suggestionNewFolderNameInFolderTitlePrefixDb(
    quint32 folderId, const QString &prefix, VLDatabase *db)
{
    const QString defaultName = VLLocalizedString("bookmark_newfolder_defaultname");
    const QString start = VLIsBlank(prefix) ? defaultName : prefix;
    QSet<QString> titles;
    const std::unique_ptr<VLResultSet> rows = db->executeQuery(
        VLStringWithFormat(
            QStringLiteral("SELECT %@ FROM %@ WHERE %@ = ? AND %@ LIKE ? ESCAPE '\\' ORDER BY %@"),
            { VLBookmarkColumnTitle, VLBookmarkTable, VLBookmarkColumnParentID, VLBookmarkColumnTitle,
                VLBookmarkColumnTitle }),
        { folderId, likePrefixPattern(start) });
    while (rows && rows->next())
        titles.insert(rows->stringForColumnIndex(0));
    if (titles.isEmpty())
        return start;
    // The loop ends after at most one try more than there are titles, since each number gives a
    // different candidate.
    for (int n = 1;; ++n) {
        const QString candidate = VLStringWithFormat(QStringLiteral("%@ (%i)"), { defaultName, n });
        if (!titles.contains(candidate))
            return candidate;
    }
}

bool BookmarkEditControllerViewController::eventFilter(QObject *watched, QEvent *event)
{
    // These keys are not taken in a name (a pasted text is taken as it comes); the person is told
    // why the key did nothing.
    if (event->type() == QEvent::KeyPress) {
        if (auto *field = qobject_cast<QLineEdit *>(watched)) {
            // Three characters once the escape is read: a backslash, a slash and a question mark.
            static const QString refused = QStringLiteral("\\/?");
            const QString text = static_cast<QKeyEvent *>(event)->text();
            // Keys that produce no text, such as the arrows, fail the size test and reach the
            // field as usual.
            if (text.size() == 1 && refused.contains(text)) {
                QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())),
                    VLLocalizedString(QStringLiteral("bookmark_folder_name_refused_char")), field);
                // Returning true stops the key here, so the field does not insert the character.
                return true;
            }
        }
    }
    return VLBaseViewController::eventFilter(watched, event);
}

void BookmarkEditControllerViewController::showAlert(const QString &message)
{
    auto *alert = new VLAlertView(this, QString(), message, VLLocalizedString("ok"));
    // The answer is ignored, as the alert is given a single button text.
    alert->show([](int) {});
}
