#pragma once

#include "core/Address/VLFilterWorker.h"
#include "core/Address/VLUrlData.h"
#include "platform/VLPopover.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>

class QListWidget;

extern const QString VLStartSearchNotification; // "StartSearchNotification"
extern const QString VLStartSearchNotificationDidChanged; // "StartSearchNotificationDidChanged"

// A text field that filters what the user types on a worker of its own and lists the results in a
// popover under itself (which never takes the focus, so typing goes on). Every user edit posts
// "StartSearchNotification", so the other fields close their lists, and queues a filter job with
// the text and focus state; a newer edit replaces a job not yet started and makes a running one
// stale. Results install on the main thread only while their text is still the field's text.
// Setting the text from code starts no filtering. Up, Down and Return move through and pick rows
// while the list shows.
//
// Main thread, except performFiltering(), which runs on the worker.
class VLAutoCompleteTextField : public QLineEdit {
    Q_OBJECT
public:
    // Asked when a suggestion is picked as if Return were pressed; false keeps the field editing.
    using ShouldReturn = std::function<bool(QLineEdit *field)>;

    explicit VLAutoCompleteTextField(QWidget *parent = nullptr);
    ~VLAutoCompleteTextField() override;

    void setShouldReturnHandler(ShouldReturn handler) { m_shouldReturn = std::move(handler); }

    // The suggestions shown (main thread).
    const VLUrlDataList &suggestionList() const { return m_list; }
    void handleTextChange();
    void showPopover();
    void dismissPopover();
    bool isPopoverVisible() const;
    VLPopover *popover() const { return m_popover; }
    QListWidget *tableView() const;
    // Picks the row as a person's tap would.
    void selectRow(int row);
    VLFilterWorker *worker() const { return m_worker.get(); }
    // The input method's composition under way (empty when none).
    QString markedText() const { return m_markedText; }
    // Ends the composition with the text as committed.
    void commitMarkedText(const QString &text);

signals:
    // A list was installed for the text (the field's text when it is emitted).
    void filterResultInstalled(const QString &filterString);

protected:
    // On the worker: the job's text and focus as they were at the edit. Hand results over with
    // publishFilterResult(), which drops them once the job is stale.
    virtual void performFiltering(const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale) = 0;
    void publishFilterResult(
        const QString &filterString, const VLUrlDataList &list, const VLFilterWorker::IsStale &isStale);
    // A row was picked (main thread).
    virtual void didSelectEntry(const VLUrlData &entry) = 0;
    // Ends the worker, waiting for a running job. Every subclass calls it first in its destructor:
    // the worker calls performFiltering(), which must not outlive the subclass.
    void stopFiltering() { m_worker.reset(); }
    // Sets the text, asks the handler and gives up the focus unless it answers false.
    void returnWithText(const QString &text);

    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void reloadDataWithFilterString(const QString &filterString, const VLUrlDataList &list);
    void ensurePopover();
    void quitSearch();

    std::unique_ptr<VLFilterWorker> m_worker; // made on the first edit; destroyed first
    QPointer<VLPopover> m_popover;
    mutable QListWidget *m_table = nullptr; // owned by the popover once it exists
    VLUrlDataList m_list;
    ShouldReturn m_shouldReturn;
    QString m_markedText;
    const QPointer<VLAutoCompleteTextField> m_self { this }; // made here, copied by the worker
};
