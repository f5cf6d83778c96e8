/*
 * Provides the frame that the bookmark and folder forms fill in: a derived constructor adds its
 * fields and folder button, and the save button calls the derived done(). That method checks its
 * input and passes a store block to saveInBackground(), whose reply on the GUI thread leads to
 * finishSave() or to an alert. Meanwhile the folder chooser may set m_bookmarkForPath through
 * selectPathInfoBack(), which done() can read as the destination. m_saving holds off a second save
 * until the first is answered.
 */
#include "app/Bookmark/VLBookmarkFormController.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Base/VLButton.h"
#include "app/Bookmark/FolderListController.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Bookmark/VLBookMarkCommon.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

VLBookmarkFormController::VLBookmarkFormController(const QString &title, QWidget *parent)
    : VLBaseViewController(parent)
{
    setWindowTitle(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 10, 10, 10);
    // The stretch stays the last item of the layout and pushes the fields to the top; later
    // widgets are inserted before it.
    m_layout->addStretch();

    m_done = new VLButton(this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setFixedSize(36, 36);
    m_done->setImageForState(
        NinePatchImage::imageWithName(QStringLiteral("SideBar_Slide_Icon_Back_Ok")), VLButton::Normal);
    m_done->setBackgroundImageForState(
        NinePatchImage::imageWithName(QStringLiteral("SideBar_Btn_Pressed")), VLButton::Highlighted);
    connect(m_done, &VLButton::clicked, this, [this] { done(); });
    VLNavigationController::setRightBarWidget(this, m_done);
}

QLineEdit *VLBookmarkFormController::addTextField(const QString &text, const QString &placeholderKey)
{
    auto *field = new QLineEdit(text, this);
    field->setPlaceholderText(VLLocalizedString(placeholderKey));
    // Return in a field saves, as the save button does.
    connect(field, &QLineEdit::returnPressed, m_done, &VLButton::click);
    // Inserting at count() - 1 keeps the order of the calls and the stretch last: with only the
    // stretch, count() is 1 and the field goes to index 0; the next one goes to index 1.
    m_layout->insertWidget(m_layout->count() - 1, field);
    // The first field added takes the focus when the form appears, so the order of addTextField()
    // calls matters.
    if (!m_firstField)
        m_firstField = field;
    return field;
}

void VLBookmarkFormController::addFolderButton()
{
    m_selectPath = new QPushButton(this);
    m_selectPath->setObjectName(QStringLiteral("selectPathButton"));
    m_selectPath->setStyleSheet(QStringLiteral("text-align: left; padding-left: 10px;"));
    connect(m_selectPath, &QPushButton::clicked, this, &VLBookmarkFormController::selectPath);
    m_layout->insertWidget(m_layout->count() - 1, m_selectPath);
}

void VLBookmarkFormController::setFolderButtonTitle(const QString &title)
{
    // A push button draws its text as it stands, never as markup.
    m_selectPath->setText(title);
}

void VLBookmarkFormController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    if (m_firstField)
        m_firstField->setFocus();
}

void VLBookmarkFormController::cancel()
{
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this))
        nav->popViewController();
}

void VLBookmarkFormController::finishSave()
{
    VLBookMarkCommon::getBookMarkCommom()->setIsFavChanged(true);
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this);
    // The reply can arrive after another screen, such as the chooser, was pushed over the form or
    // the form was left; popping without this check would remove the wrong screen.
    if (nav && nav->topViewController() == this)
        nav->popViewController();
}

void VLBookmarkFormController::selectPath()
{
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this);
    if (!nav)
        return;
    auto *chooser = new FolderListController;
    chooser->setDelegate(this);
    // An edited folder must not be offered as its own destination, nor anything below it, or it
    // would end up inside itself.
    chooser->setSelectBookmark(chooserExcludedEntry());
    nav->pushViewController(chooser);
}

void VLBookmarkFormController::selectPathInfoBack(const Bookmark &folder)
{
    setFolderButtonTitle(folder.title);
    m_bookmarkForPath = folder;
}

bool VLBookmarkFormController::checkTheValueErrorString(const QString &value, const QString &errorKey)
{
    // Only the test is trimmed: "   " is refused, while " a " passes and keeps its spaces.
    if (!value.trimmed().isEmpty())
        return true;
    showAlert(VLLocalizedString(QStringLiteral("error")), VLLocalizedString(errorKey));
    return false;
}

void VLBookmarkFormController::loadParentFolder(const Bookmark &entry, const QString &fallback)
{
    // Cleared to null first, so that a store failure, which leaves the name untouched, also ends
    // in the fallback instead of an older name.
    m_parentName.clear();
    runInStore([&](VLDatabase *db) {
        m_parentName = BookmarkDBUtils::getParentNameDb(qint32(entry.parentID), db);
        return true;
    });
    if (m_parentName.isNull())
        m_parentName = fallback;
    // The root's stored name is "/", which is shown as the localized favourites title;
    // m_parentName itself keeps "/".
    setFolderButtonTitle(m_parentName == QLatin1String("/")
            ? VLLocalizedString(QStringLiteral("fav_Favorites"))
            : m_parentName);
    // Only the ID is filled in, so a save without a visit to the chooser keeps the entry in its
    // folder. The title of this destination is not the folder's name; that is in m_parentName.
    Bookmark destination;
    destination.ID = entry.parentID;
    m_bookmarkForPath = destination;
}

bool VLBookmarkFormController::runInStore(const std::function<bool(VLDatabase *)> &block)
{
    if (VLBookmarkStoreAccess::run(block))
        return true;
    VLBookmarkStoreAccess::showStoreError(this);
    return false;
}

void VLBookmarkFormController::saveInBackground(
    std::function<bool(VLDatabase *)> block, std::function<bool()> refused)
{
    // A second request during a save is dropped, not queued; otherwise a repeated save could
    // insert the same entry twice.
    if (m_saving)
        return;
    m_saving = true;
    m_done->setEnabled(false);
    VLBookmarkStoreAccess::runInTransactionInBackground(
        std::move(block),
        [this, refused = std::move(refused)](bool stored) {
            // The form is made ready again before the outcome is handled, so after a failure the
            // person can correct the input and save once more. refused() is asked only on failure,
            // and its true answer suppresses the general store alert.
            m_saving = false;
            m_done->setEnabled(true);
            if (stored)
                finishSave();
            else if (!refused || !refused())
                VLBookmarkStoreAccess::showStoreError(this);
        },
        this);
}

void VLBookmarkFormController::showAlert(const QString &title, const QString &message)
{
    auto *alert = new VLAlertView(this, title, message, VLLocalizedString(QStringLiteral("cancel")));
    alert->show([](int) {});
}
