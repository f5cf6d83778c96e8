/*
 * Lets the person type or pick a home page address and stores it in the preferences. Typing runs
 * textDidChange(), which fetches new suggestions, rebuilds the list and updates the save button;
 * clicking a suggestion copies it into the field. The return key and the save button both end in
 * saveHomePage(), which does not check the text itself, so its callers do that first.
 */
#include "app/Settings/VLHomePageSettingsViewController.h"

#include "app/Base/VLButton.h"
#include "app/Settings/VLSettingsStyle.h"
#include "core/Address/VLUrlProvider.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/VL_Regex.h"
#include "platform/VLAccessibility.h"
#include "platform/VLLocalization.h"

#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QVBoxLayout>

VLHomePageSettingsViewController::VLHomePageSettingsViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homePageSettings"));
    setWindowTitle(VLLocalizedString("settings_homepage"));
    VLSettingsStyle::applySideBarBackground(this);

    m_urlTextField = new QLineEdit(this);
    m_urlTextField->setObjectName(QStringLiteral("urlTextField"));
    m_urlTextField->setFixedHeight(43);
    m_urlTextField->setPlaceholderText(VLLocalizedString("settings_homepage_url_placeholder"));
    VLAccessibility::addClearButton(m_urlTextField);
    const QString stored = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyHomePage).toString();
    // A stored value of blanks alone counts as unset; other values are shown as stored, untrimmed.
    m_urlTextField->setText(stored.trimmed().isEmpty() ? QStringLiteral("http://") : stored);

    m_urlsTableView = new QListWidget(this);
    m_urlsTableView->setObjectName(QStringLiteral("urlsTableView"));
    m_urlsTableView->setFrameShape(QFrame::NoFrame);
    m_urlsTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_urlsTableView->setTextElideMode(Qt::ElideMiddle);
    m_urlsTableView->viewport()->setAutoFillBackground(false);
    QPalette palette = m_urlsTableView->palette();
    palette.setColor(QPalette::Text, VLSettingsStyle::kCellTextColor);
    m_urlsTableView->setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 0);
    layout->setSpacing(6);
    layout->addWidget(m_urlTextField);
    layout->addWidget(m_urlsTableView, 1);

    const auto clicked = [this](int tag) { clickBarButton(tag); };
    m_backButton = VLSettingsStyle::addBackButton(this, clicked);
    m_saveButton = VLSettingsStyle::addSaveButton(this, clicked);

    // textEdited comes from the person's edits and not from setText(), so filling the field in
    // code starts no new suggestion query.
    connect(m_urlTextField, &QLineEdit::textEdited, this, &VLHomePageSettingsViewController::textDidChange);
    connect(m_urlTextField, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(); });
    connect(m_urlsTableView, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { didSelectRow(m_urlsTableView->row(item)); });
    // Whatever the field opens with is judged like a change: "http://" alone cannot be saved.
    m_saveButton->setEnabled(isAcceptableHomePage(m_urlTextField->text()));
}

bool VLHomePageSettingsViewController::isAcceptableHomePage(const QString &text)
{
    return VL_Regex::isUrl(text) || text.startsWith(QLatin1String("vl://"));
}

void VLHomePageSettingsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The bar belongs to the navigation stack, so it is styled again when the program shows this
    // screen. Spontaneous events, such as restoring a minimised window, are passed over.
    if (!event->spontaneous())
        VLSettingsStyle::applySideBarNavigationBar(this);
}

void VLHomePageSettingsViewController::textDidChange(const QString &text)
{
    // Replaced before reloadTable(), which reads it. List row n must stay entry n here, since
    // didSelectRow() looks suggestions up by row.
    m_suggestions = VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(text, kMaximumSuggestions);
    reloadTable();
    m_saveButton->setEnabled(isAcceptableHomePage(text));
}

void VLHomePageSettingsViewController::reloadTable()
{
    m_urlsTableView->clear();
    for (const VLUrlData &entry : std::as_const(m_suggestions)) {
        // Giving the list as parent appends the item and hands over ownership; clear() above
        // deletes the old ones.
        auto *item = new QListWidgetItem(m_urlsTableView);
        item->setText(
            entry.description.isEmpty() ? entry.title : entry.title + QLatin1Char('\n') + entry.description);
        item->setToolTip(entry.url);
    }
}

bool VLHomePageSettingsViewController::textFieldShouldReturn()
{
    if (!isAcceptableHomePage(m_urlTextField->text()))
        return false;
    saveHomePage();
    return true;
}

void VLHomePageSettingsViewController::didSelectRow(int row)
{
    // QListWidget::row() gives -1 for an item it does not hold, so both ends are checked.
    if (row < 0 || row >= m_suggestions.size())
        return;
    // The reference stays valid through setText(), because that does not run textDidChange() and
    // so leaves m_suggestions alone.
    const VLUrlData &entry = m_suggestions.at(row);
    m_urlTextField->setText(entry.url.isEmpty() ? entry.title : entry.url);
    // Needed here because setText() bypasses textDidChange(), which otherwise updates the button.
    m_saveButton->setEnabled(isAcceptableHomePage(m_urlTextField->text()));
}

void VLHomePageSettingsViewController::clickBarButton(int tag)
{
    // A disabled button sends no clicks, but this method is public and can be called directly with
    // the save tag.
    if (tag == VLSettingsStyle::kBackButtonTag)
        VLSettingsStyle::popScreen(this);
    else if (tag == VLSettingsStyle::kSaveButtonTag && m_saveButton->isEnabled())
        saveHomePage();
}

void VLHomePageSettingsViewController::saveHomePage()
{
    // Stored before the pop, while the screen is still on its stack.
    VLPreferences::sharedInstance()->setPreferenceForKey(m_urlTextField->text(), VLPrefKeyHomePage);
    VLSettingsStyle::popScreen(this);
}
