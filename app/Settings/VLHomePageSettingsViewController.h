#pragma once

#include "core/Address/VLUrlData.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class VLButton;

// The home-page editor, pushed from the settings screen: an address field and under it the
// addresses of bookmarks, history and top sites that match what is typed (at most 20). A chosen
// suggestion's address (its title when it has none) goes into the field. Save (or the return key)
// stores the text as typed under "advanced_settings.homePage" and goes back; back leaves without
// saving.
//
// Only acceptable text can be saved: a web address, "about:blank" or an address of the browser's
// own pages ("vl://..."). The save button follows the text from the start. GUI thread.
class VLHomePageSettingsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumSuggestions = 20;

    explicit VLHomePageSettingsViewController(QWidget *parent = nullptr);

    static bool isAcceptableHomePage(const QString &text);

    QLineEdit *urlTextField() const { return m_urlTextField; }
    QListWidget *urlsTableView() const { return m_urlsTableView; }
    VLButton *backButton() const { return m_backButton; }
    VLButton *saveButton() const { return m_saveButton; }
    const VLUrlDataList &suggestions() const { return m_suggestions; }

    // A change the person made to the field.
    void textDidChange(const QString &text);
    // The return key: saves acceptable text; false (the field keeps the focus) otherwise.
    bool textFieldShouldReturn();
    void didSelectRow(int row);
    void clickBarButton(int tag);
    void saveHomePage();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reloadTable();

    QLineEdit *m_urlTextField = nullptr;
    QListWidget *m_urlsTableView = nullptr;
    VLButton *m_backButton = nullptr;
    VLButton *m_saveButton = nullptr;
    VLUrlDataList m_suggestions;
};
