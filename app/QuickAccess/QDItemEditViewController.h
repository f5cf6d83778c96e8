#pragma once

#include "core/Address/VLUrlData.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "platform/VLAlertView.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QDItemView;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabBar;
class QToolButton;

// What the tile editor tells its host.
class EditViewControllerDelegate {
public:
    virtual ~EditViewControllerDelegate() = default;
    // The editor is done (an accepted Done, or Cancel): the host closes it.
    virtual void editViewControllerWillFinishEdit() = 0;
};

// The small form that fills an empty tile (adding: the new record is posted as "vl:finish_add")
// or changes a tile of the grid in edit mode (its row is rewritten at once). Four sources on a
// selector: a typed address and title with address suggestions, the recommended sites, the
// bookmarks and the history; each keeps the words last typed into it. Main thread only.
class QDItemEditViewController : public QWidget {
    Q_OBJECT
public:
    enum Source { Custom = 0, Recommended = 1, Bookmarks = 2, History = 3 };
    static constexpr int kMaxRows = 80;

    QDItemEditViewController(QDItemView *selectedItemView, bool editMode, QWidget *parent = nullptr);
    ~QDItemEditViewController() override;

    void setDelegate(EditViewControllerDelegate *delegate) { m_delegate = delegate; }
    bool editMode() const { return m_editMode; }
    int segmentIndex() const { return m_segmentIndex; }
    const QDItemInfo &urlData() const { return m_urlData; }
    // Rows of the list: suggestions in the custom source, records in the others.
    int rowCount() const;

    QLineEdit *titleTf() const { return m_titleTf; }
    QLineEdit *urlTf() const { return m_urlTf; }
    QLineEdit *search() const { return m_search; }
    QToolButton *searchCancel() const { return m_searchCancel; }
    QListWidget *table() const { return m_table; }
    QTabBar *segment() const { return m_segment; }
    QToolButton *doneButton() const { return m_done; }
    QToolButton *cancelButton() const { return m_cancel; }
    // The refusal on screen, if any.
    VLAlertView *alert() const { return m_alert; }

    void clickSureButton();
    void clickCancleButton();
    void selectRow(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectSegment(int index);
    void refreshSegmentInfoByKeywords(const QString &keyword);
    void showTextField(bool show);
    void showAlertView(const QString &messageKey);
    void backupKeywords(const QString &text, int segmentIndex);
    QString getKeywordsInSegmentIndex(int segmentIndex) const;
    void resignFirstResponders();
    void reloadTable();
    bool accept();

    EditViewControllerDelegate *m_delegate = nullptr;
    QPointer<QDItemView> m_selectedItemView; // the tile may go with a change of user
    bool m_editMode = false;
    int m_segmentIndex = Custom;
    QDItemInfo m_urlData;
    VLUrlDataList m_suggestions;
    QList<QDItemInfo> m_records;
    QHash<QString, QString> m_memo;

    QLabel *m_titleLabel = nullptr;
    QToolButton *m_cancel = nullptr;
    QToolButton *m_done = nullptr;
    QLineEdit *m_titleTf = nullptr;
    QLineEdit *m_urlTf = nullptr;
    QWidget *m_searchRow = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_searchCancel = nullptr;
    QListWidget *m_table = nullptr;
    QTabBar *m_segment = nullptr;
    QPointer<VLAlertView> m_alert;
};
