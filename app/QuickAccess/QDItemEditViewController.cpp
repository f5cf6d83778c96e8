/*
 * Lets the person fill in one tile, either a new one or an existing one in edit mode, by typing a
 * title and address or by picking a row from a searchable source. The chosen tab decides which
 * fields show and which query fills the table. Picks and finished typing gather in the working
 * record m_urlData, while m_memo keeps the text of a tab being left so that it returns with it.
 * Done runs accept(), which either rewrites the tile or posts the new item; the delegate is then
 * told to close the editor. A refusal shows an alert and leaves the editor open.
 */
#include "app/QuickAccess/QDItemEditViewController.h"

#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDItemView.h"
#include "core/Address/VLAddressOrSearch.h"
#include "core/Address/VLUrlProvider.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDUtils.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLAccessibility.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The typed tab keeps two texts, address and title; the searchable tabs keep one keyword, found
// through memoKey().
const QString kUrlKey = QStringLiteral("segment_list_1_url_keywords_key");
const QString kTitleKey = QStringLiteral("segment_list_1_title_keywords_key");

// Custom takes the default branch and gets the address key. The title's key is not reachable from
// here, so code that keeps or restores the title names kTitleKey itself.
QString memoKey(int segmentIndex)
{
    switch (segmentIndex) {
    case QDItemEditViewController::Recommended:
        return QStringLiteral("segment_list_2_keywords_key");
    case QDItemEditViewController::Bookmarks:
        return QStringLiteral("segment_list_3_keywords_key");
    case QDItemEditViewController::History:
        return QStringLiteral("segment_list_4_keywords_key");
    default:
        return kUrlKey;
    }
}

} // namespace

QDItemEditViewController::QDItemEditViewController(
    QDItemView *selectedItemView, bool editMode, QWidget *parent)
    : QWidget(parent)
    , m_selectedItemView(selectedItemView)
    , m_editMode(editMode)
{
    m_cancel = new QToolButton(this);
    m_cancel->setText(VLLocalizedString("cancel"));
    m_done = new QToolButton(this);
    m_done->setText(VLLocalizedString("done"));
    m_done->setEnabled(false);
    m_titleLabel = new QLabel(VLLocalizedString("qd_welcome_to_vorlane"), this);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    auto *bar = new QHBoxLayout;
    bar->addWidget(m_cancel);
    bar->addWidget(m_titleLabel, 1);
    bar->addWidget(m_done);

    m_titleTf = new QLineEdit(this);
    m_titleTf->setPlaceholderText(VLLocalizedString("title"));
    m_urlTf = new QLineEdit(this);
    m_urlTf->setPlaceholderText(VLLocalizedString("url"));

    m_searchRow = new QWidget(this);
    m_search = new QLineEdit(m_searchRow);
    m_search->setObjectName(QStringLiteral("sourceSearch"));
    VLAccessibility::addClearButton(m_search);
    m_searchCancel = new QToolButton(m_searchRow);
    m_searchCancel->setText(VLLocalizedString("cancel"));
    m_searchCancel->hide();
    auto *searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(m_search, 1);
    searchLayout->addWidget(m_searchCancel);

    m_table = new QListWidget(this);
    m_table->setWordWrap(false);

    m_segment = new QTabBar(this);
    m_segment->setExpanding(true);
    // The four sources share the row: narrow tabs, no scroll arrows hiding one of them.
    m_segment->setUsesScrollButtons(false);
    m_segment->setElideMode(Qt::ElideRight);
    m_segment->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 4px; }"));
    // The tab's index is used directly as the segment number, so the order of these labels has to
    // match Custom, Recommended, Bookmarks, History.
    for (const char *key : { "qd_custom", "qd_recommand", "qd_favorites", "qd_history" })
        m_segment->addTab(VLLocalizedString(key));
    m_segment->setCurrentIndex(Custom);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_titleTf);
    layout->addWidget(m_urlTf);
    layout->addWidget(m_searchRow);
    layout->addWidget(m_table, 1);
    layout->addStretch(0);
    layout->addWidget(m_segment);

    // Editing starts from the tile's own address and title, adding from blanks. These go into
    // m_memo, not into m_urlData; accept() picks them up from the fields when Done is pressed.
    const bool editing = m_editMode && m_selectedItemView;
    m_memo.insert(kUrlKey, editing ? m_selectedItemView->itemInfo().url() : QString());
    m_memo.insert(kTitleKey, editing ? m_selectedItemView->itemInfo().title() : QString());
    for (int source : { Recommended, Bookmarks, History })
        m_memo.insert(memoKey(source), QString());

    // Connected after the tabs were added and the first one selected, so building the tab bar does
    // not run selectSegment().
    connect(m_cancel, &QToolButton::clicked, this, &QDItemEditViewController::clickCancleButton);
    connect(m_done, &QToolButton::clicked, this, &QDItemEditViewController::clickSureButton);
    connect(m_segment, &QTabBar::currentChanged, this, &QDItemEditViewController::selectSegment);
    // Only what the user types counts as a change; texts set here do not query.
    connect(m_urlTf, &QLineEdit::textEdited, this, &QDItemEditViewController::refreshSegmentInfoByKeywords);
    // A typed title governs Done by itself, whatever the address holds; when adding, accept()
    // still refuses an empty address.
    connect(m_titleTf, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_done->setEnabled(!text.isEmpty()); });
    connect(m_urlTf, &QLineEdit::editingFinished, this, [this] { m_urlData.setUrl(m_urlTf->text()); });
    connect(m_titleTf, &QLineEdit::editingFinished, this, [this] { m_urlData.setTitle(m_titleTf->text()); });
    connect(m_search, &QLineEdit::textEdited, this, &QDItemEditViewController::refreshSegmentInfoByKeywords);
    // Return in the title or the address is Done, when Done can be pressed.
    for (QLineEdit *field : { m_titleTf, m_urlTf }) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (m_done->isEnabled())
                m_done->click();
        });
    }
    // clear() does not emit textEdited, so the kept keyword and the rows have to be reset by hand.
    // The blank keyword also disables Done.
    connect(m_searchCancel, &QToolButton::clicked, this, [this] {
        m_search->clear();
        backupKeywords(QString(), m_segmentIndex);
        refreshSegmentInfoByKeywords(QString());
        resignFirstResponders();
    });
    connect(m_table, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(m_table->row(item)); });
    m_urlTf->installEventFilter(this);
    m_titleTf->installEventFilter(this);
    m_search->installEventFilter(this);

    // setText() does not emit textEdited either, hence the explicit query. showTextField() comes
    // last because it fills in the title and hides the table the query may have shown: suggestions
    // stay closed until the address field gets the focus.
    m_urlTf->setText(m_memo.value(kUrlKey));
    refreshSegmentInfoByKeywords(m_urlTf->text());
    showTextField(true);
}

// Done in the destructor body, while the child fields that the alert's callback may focus still
// exist; QWidget deletes its children later.
QDItemEditViewController::~QDItemEditViewController()
{
    if (m_alert)
        m_alert->dismissWithClickedButtonIndex(0);
}

// Picks the list that backs the table for the current tab; selectRow() checks its row against this
// count.
int QDItemEditViewController::rowCount() const
{
    return m_segmentIndex == Custom ? int(m_suggestions.size()) : int(m_records.size());
}

// Watches focus without consuming the event, so the fields behave as usual. On the address field
// the query decides last whether the table shows: with no suggestions reloadTable() hides it
// again.
bool QDItemEditViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_urlTf) {
            m_table->show();
            refreshSegmentInfoByKeywords(m_urlTf->text());
        } else if (watched == m_titleTf) {
            m_table->hide();
        } else if (watched == m_search) {
            m_searchCancel->show();
        }
    } else if (event->type() == QEvent::FocusOut && watched == m_search) {
        m_searchCancel->hide();
    }
    return QWidget::eventFilter(watched, event);
}

// Runs the current tab's query and rebuilds the table. Both result lists are emptied first, so
// rows of the previous tab do not linger. Done then follows the keyword: blank disables it, until
// a typed title or a picked row enables it again.
void QDItemEditViewController::refreshSegmentInfoByKeywords(const QString &keyword)
{
    m_suggestions.clear();
    m_records.clear();
    switch (m_segmentIndex) {
    case Custom:
        m_suggestions = VLUrlProvider::queryUrlSuggestionsWithKeywordMaximum(keyword, kMaxRows);
        break;
    case Recommended:
        m_records = QDDataBaseUtils::queryFromWebsiteMax(keyword, kMaxRows);
        break;
    case Bookmarks:
        m_records = QDDataBaseUtils::queryFromBookmarkTableMax(keyword, kMaxRows);
        break;
    default:
        m_records = QDDataBaseUtils::queryFromHistaoryTableMax(keyword, kMaxRows);
        break;
    }
    m_done->setEnabled(!VLIsBlank(keyword));
    reloadTable();
}

// Rows are added in the order of the result list, without skipping entries, because selectRow()
// uses the table's row number as the index into that list. A null address shows the title on both
// lines.
void QDItemEditViewController::reloadTable()
{
    m_table->clear();
    auto addRow = [this](const QString &title, const QString &url) {
        m_table->addItem(title + QLatin1Char('\n') + (url.isNull() ? title : url));
    };
    if (m_segmentIndex == Custom) {
        for (const VLUrlData &entry : std::as_const(m_suggestions))
            addRow(entry.title, entry.url);
    } else {
        for (const QDItemInfo &record : std::as_const(m_records))
            addRow(record.title(), record.url());
    }
    m_table->setVisible(m_table->count() > 0);
}

// Switches between the typed fields and the search row. The table's visibility set here is
// provisional: a query that follows shows it only when it has rows.
void QDItemEditViewController::showTextField(bool show)
{
    m_titleTf->setVisible(show);
    m_urlTf->setVisible(show);
    if (show && !VLIsBlank(m_memo.value(kTitleKey)))
        m_titleTf->setText(m_memo.value(kTitleKey));
    m_searchRow->setVisible(!show);
    m_table->setVisible(!show);
}

// Keeps a tab's text for the next visit. For the typed tab the title is kept too, but only while
// its field is not hidden and not blank, so a blank title leaves the one kept earlier in place.
void QDItemEditViewController::backupKeywords(const QString &text, int segmentIndex)
{
    const QString kept = text.isNull() ? QString(QLatin1String("")) : text;
    if (segmentIndex == Custom) {
        m_memo.insert(kUrlKey, kept);
        if (!m_titleTf->isHidden() && !VLIsBlank(m_titleTf->text()))
            m_memo.insert(kTitleKey, m_titleTf->text());
        return;
    }
    m_memo.insert(memoKey(segmentIndex), kept);
}

QString QDItemEditViewController::getKeywordsInSegmentIndex(int segmentIndex) const
{
    return m_memo.value(memoKey(segmentIndex));
}

// Leaves one tab and restores another. The index check also stops a repeated selection from
// overwriting anything.
void QDItemEditViewController::selectSegment(int index)
{
    if (index < Custom || index > History || index == m_segmentIndex)
        return;
    // Has to come before m_segmentIndex changes and before the fields are hidden: backupKeywords()
    // skips the title once its field is hidden.
    backupKeywords(m_segmentIndex == Custom ? m_urlTf->text() : m_search->text(), m_segmentIndex);
    m_segmentIndex = index;
    const QString keyword = getKeywordsInSegmentIndex(index);
    if (index != Custom) {
        resignFirstResponders();
        showTextField(false);
        // The field says what it searches.
        m_search->setPlaceholderText(
            VLLocalizedString(index == Recommended ? QStringLiteral("qd_search_recommended")
                    : index == Bookmarks           ? QStringLiteral("qd_search_bookmarks")
                                                   : QStringLiteral("qd_search_history")));
        m_search->setText(keyword);
        refreshSegmentInfoByKeywords(keyword);
        return;
    }
    resignFirstResponders();
    showTextField(true);
    m_urlTf->setText(keyword);
    // Returning with no address closes the table without a query. m_records may still hold the
    // other tab's rows, but rowCount() and selectRow() look at m_suggestions here.
    if (VLIsBlank(keyword)) {
        m_suggestions.clear();
        m_table->clear();
        m_table->hide();
    } else {
        refreshSegmentInfoByKeywords(keyword);
    }
}

// Copies the picked row into m_urlData and shows it in the fields. The texts set here start no new
// query, so the list behind them stays as it was.
void QDItemEditViewController::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (m_segmentIndex == Custom) {
        const VLUrlData entry = m_suggestions.at(row);
        // A fresh record rather than clear(): the working record may be a stored tile's, whose site
        // icon file must stay.
        m_urlData = QDItemInfo();
        m_urlData.setTitle(entry.title);
        // A suggestion without an address uses its title as one: title "example.com" with a blank
        // address gives the address "example.com".
        m_urlData.setUrl(VLIsBlank(entry.url) ? entry.title : entry.url);
    } else {
        // The whole record is taken, picture paths included, which accept() later passes on.
        m_urlData = m_records.at(row);
    }
    if (m_segmentIndex != Custom) {
        m_search->setText(m_urlData.url().isNull() ? m_urlData.title() : m_urlData.url());
        resignFirstResponders();
    } else {
        if (VLIsBlank(m_urlData.url()))
            return;
        m_table->hide();
        // The texts are set before the focus is dropped: a field losing focus can emit
        // editingFinished, which copies its text into m_urlData and would otherwise bring back
        // what was typed before the pick.
        m_urlTf->setText(m_urlData.url());
        m_titleTf->show();
        m_titleTf->setText(m_urlData.title());
        resignFirstResponders();
    }
    m_done->setEnabled(true);
}

// More than cosmetic: the field that had the focus may emit editingFinished and so update
// m_urlData, and the search field's Cancel button hides.
void QDItemEditViewController::resignFirstResponders()
{
    for (QWidget *field : { static_cast<QWidget *>(m_titleTf), static_cast<QWidget *>(m_urlTf),
             static_cast<QWidget *>(m_search) })
        field->clearFocus();
}

// Shows one refusal at a time, closing an earlier one first. The callback captures a guarded
// pointer to the field instead of the editor, so it does nothing when the field is gone.
void QDItemEditViewController::showAlertView(const QString &messageKey)
{
    if (m_alert)
        m_alert->dismissWithClickedButtonIndex(0);
    m_alert = new VLAlertView(this, VLLocalizedString("qd_entered_incorrectly"),
        VLLocalizedString(messageKey), VLLocalizedString("back"));
    // Each refusal is of the address: the keyboard goes back to where it is given.
    QPointer<QLineEdit> field = m_urlTf->isVisible() ? m_urlTf : m_search;
    m_alert->show([field](int) {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

void QDItemEditViewController::clickSureButton()
{
    if (accept() && m_delegate)
        m_delegate->editViewControllerWillFinishEdit();
}

// Returns true when the editor may close, false when an alert was shown and the person should
// correct the entry.
bool QDItemEditViewController::accept()
{
    switch (m_segmentIndex) {
    case Bookmarks:
    case History:
        UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("ui"), QStringLiteral("addmore_menu"),
            QStringLiteral("rap"), QStringLiteral("rap"), QStringLiteral("addmore"),
            m_segmentIndex == Bookmarks ? QStringLiteral("fav") : QStringLiteral("history"), QVariant(), -1,
            false });
        break;
    case Custom:
        // Read again here because clicking a tool button does not take the focus from the field,
        // so editingFinished may not have come yet. A blank field leaves the record's value from
        // an earlier pick.
        if (!VLIsBlank(m_urlTf->text()))
            m_urlData.setUrl(m_urlTf->text());
        if (!VLIsBlank(m_titleTf->text()))
            m_urlData.setTitle(m_titleTf->text());
        break;
    default:
        break;
    }
    resignFirstResponders();
    QString address = QDUtils::checkStringIsURLFormat(m_urlData.url());
    // "example.com" becomes "http://example.com", as the address field reads it: the thumbnail is
    // taken by loading the tile's address, and one without a scheme never loads.
    const VLAddressOrSearch::Decision typed = VLAddressOrSearch::classify(address, QString());
    if (typed.kind == VLAddressOrSearch::Kind::Address)
        address = typed.target;

    if (m_editMode) {
        if (!m_selectedItemView)
            return true; // the tile went (a change of user): nothing left to rewrite
        // Works on a copy, so what is not changed below carries over from the tile.
        QDItemInfo record = m_selectedItemView->itemInfo();
        const QString oldAddress = record.url();
        // A blank new title keeps the tile's own.
        const QString title = VLIsBlank(m_urlData.title()) ? record.title() : m_urlData.title();
        if (!address.isEmpty()) {
            // The lookup is not told which tile is being edited, so its own stored address counts
            // as well. Changing only the title "News" to an unused "Daily" therefore passes, and
            // just the title is rewritten; leaving both as stored is refused.
            const bool addressStored = QDDataBaseUtils::checkForSameUrl(address);
            if (addressStored && QDDataBaseUtils::checkForSameTitle(title)) {
                showAlertView(QStringLiteral("qd_not_modify"));
                return false;
            }
            // An address another tile holds is not taken over: only the title changes then.
            if (!addressStored) {
                record.setUrl(address);
                record.setPrivateIconPath(m_urlData.getPrivateIconPath());
                record.setPrivateFavIconPath(m_urlData.getPrivateFavIconPath());
            }
        }
        record.setTitle(title);
        // Read before setItemViewInfo() replaces the tile's record. The row is looked up by the
        // old address, since the record may already carry the new one.
        const QString oldPicture = m_selectedItemView->itemInfo().getPrivateIconPath();
        // The old address's thumbnail goes once the row no longer names it.
        if (QDDataBaseUtils::updateQDTableInfoByURL(record, oldAddress))
            QDUtils::removeReplacedThumbnail(oldPicture, record.getPrivateIconPath());
        m_selectedItemView->setItemViewInfo(record);
        return true;
    }

    if (address.isEmpty()) {
        showAlertView(QStringLiteral("qd_re_enter"));
        return false;
    }
    if (QDDataBaseUtils::checkForSameUrl(address)) {
        showAlertView(QStringLiteral("qd_repeat_select"));
        return false;
    }
    // Just these four values travel to the new tile; whatever else a picked record holds stays
    // behind. Nothing is stored here: the notification hands the item on.
    QDItemInfo added;
    added.setUrl(address);
    added.setTitle(m_urlData.title());
    added.setPrivateIconPath(m_urlData.getPrivateIconPath());
    added.setPrivateFavIconPath(m_urlData.getPrivateFavIconPath());
    VLNotificationCenter::defaultCenter().post(
        VLFinishAddNotification, {}, { { VLItemInfoKey, QVariant::fromValue(added) } });
    return true;
}

// Writes no tile and posts nothing. The delegate gets the same call as after Done and cannot tell
// the two apart, so saving has to be finished inside accept().
void QDItemEditViewController::clickCancleButton()
{
    resignFirstResponders();
    if (m_delegate)
        m_delegate->editViewControllerWillFinishEdit();
}
