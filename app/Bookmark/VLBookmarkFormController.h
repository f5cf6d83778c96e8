#pragma once

#include "app/Base/VLBaseViewController.h"
#include "app/Bookmark/FolderListDelegate.h"

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VLButton;
class VLDatabase;

// What the bookmark and folder forms share: the title, the save button in the navigation bar,
// text fields, the folder button that opens the folder chooser, the blank-field check and the
// store access. Nothing is written before the save; a save that the store refuses or fails shows
// an alert, writes nothing and leaves the form open. The save is written off the main thread
// (VLBookmarkStoreAccess::writes(): it may wait for another program's lock or the disk): the save
// button is off until the store answers, and the form goes back once the entry is stored. GUI
// thread.
class VLBookmarkFormController : public VLBaseViewController, public FolderListDelegate {
    Q_OBJECT
public:
    explicit VLBookmarkFormController(const QString &title, QWidget *parent = nullptr);

    QPushButton *selectPathButton() const { return m_selectPath; }
    VLButton *doneButton() const { return m_done; }
    // The destination folder: the one picked in the chooser, or what the form started with.
    const std::optional<Bookmark> &bookmarkForPath() const { return m_bookmarkForPath; }

    virtual void done() = 0;
    // Back to the screen that opened the form.
    void cancel();
    // After a save: marks the bookmarks changed and goes back (when the form is still on top).
    void finishSave();
    // Whether a save is being written.
    bool isSaving() const { return m_saving; }
    // Pushes the folder chooser over the form.
    void selectPath();
    void selectPathInfoBack(const Bookmark &folder) override;

    // True when the text, trimmed of white space at both ends, is not empty; else the "error"
    // alert with the message of errorKey. The text itself is stored as typed.
    bool checkTheValueErrorString(const QString &value, const QString &errorKey);

    void viewWillAppear(bool animated) override;

protected:
    QLineEdit *addTextField(const QString &text, const QString &placeholderKey);
    void addFolderButton();
    void setFolderButtonTitle(const QString &title);
    // The entry the chooser leaves out (with its subtree); none by default.
    virtual std::optional<Bookmark> chooserExcludedEntry() const { return std::nullopt; }

    // The edit forms' start: the entry's folder name (fallback when the store has none) on the
    // folder button, and the entry's folder as destination.
    void loadParentFolder(const Bookmark &entry, const QString &fallback);

    // Runs the block on the current user's database. False, with the store-error alert, when the
    // database cannot be reached or the block throws or answers false.
    bool runInStore(const std::function<bool(VLDatabase *)> &block);
    // The save: the block in one transaction on the writer, then finishSave() when it answered
    // true; else refused() (when given) may tell the person why and answer true, or the
    // store-error alert shows. Nothing is heard once the form has gone.
    void saveInBackground(
        std::function<bool(VLDatabase *)> block, std::function<bool()> refused = std::function<bool()>());
    void showAlert(const QString &title, const QString &message);

    std::optional<Bookmark> m_bookmarkForPath;
    QString m_parentName;

private:
    QVBoxLayout *m_layout = nullptr;
    QPushButton *m_selectPath = nullptr;
    VLButton *m_done = nullptr;
    QLineEdit *m_firstField = nullptr;
    bool m_saving = false;
};
