#pragma once

#include "core/Address/VLSearchTextFieldBottomView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class VLAutoCompleteTextField;
class VLPageSearchTarget;

// The find row of the search box on a web page: a find field with a match counter and the
// previous and next buttons. A tablet shows it above the keyboard; here it is a strip under the
// navigation bar while the search box or the row's own field has the focus, and finds what is typed
// in either (followSearchBox()). Return in the row's field with a term
// that is not only blanks opens the bottom find bar on the page and starts the search (searchTerm());
// the bar shows the term as typed. Main thread.
class VLSearchTextFieldView : public QWidget {
    Q_OBJECT
public:
    // The page shown (null when it is not a web page).
    using TargetProvider = std::function<VLPageSearchTarget *()>;

    explicit VLSearchTextFieldView(QWidget *parent = nullptr);

    void setTextField(VLAutoCompleteTextField *searchBox) { m_textField = searchBox; }
    VLAutoCompleteTextField *textField() const { return m_textField; }
    void setTargetProvider(TargetProvider provider) { m_target = std::move(provider); }
    // How the bottom bar gets back to a find row after giving the search box the focus.
    void setRowProvider(std::function<VLSearchTextFieldView *()> provider)
    {
        m_rowProvider = std::move(provider);
    }
    // A fresh row: no term, no count, the buttons off.
    void reset();
    // The search box's text was edited: the row's field takes it and the page finds it.
    void followSearchBox(const QString &typed);

    QLineEdit *findField() const { return m_findField; }
    QLabel *textLabel() const { return m_textLabel; }
    QPushButton *upButton() const { return m_upButton; }
    QPushButton *downButton() const { return m_downButton; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text) { m_searchText = text; }
    // The page's counter ("current/total" and the result text).
    void setCounterText(const QString &text);
    // The bottom bar made by the last accepted Return (null when closed).
    VLSearchTextFieldBottomView *bottomView() const { return m_bottomView; }

    // The answer to Return in the find field: false for a term of blanks only.
    bool textFieldShouldReturn();
    // The counter text before the first search: no match.
    static QString noMatchText();
    // The match counter of the find bars: light grey, right-aligned, no match at first.
    static QLabel *makeCounterLabel(QWidget *parent);
    // The arrow that steps to the previous (or the next) match of the find bars: drawn as an arrow,
    // named in words for the tooltip and assistive technology.
    static QPushButton *makeStepButton(bool forward, QWidget *parent);
    // Places the counter within room (x range; y and height from it), ending at right when its
    // words fit that way, else further right as room allows: "240/240 matches" is never cut. Its
    // x is returned, for what lies left of it.
    static int placeCounter(QLabel *counter, const QRect &room, int right);
    // The term a page searches for: the typed text trimmed at both ends, its inner blanks kept (a
    // phrase is found as a phrase); empty for blanks only. Highlighting and stepping both use it,
    // so the steps go through the matches that are highlighted.
    static QString searchTerm(const QString &typed);

signals:
    // The find field is about to be edited: the search box's list closes.
    void findFieldWillEdit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    VLPageSearchTarget *target() const;
    // Counts and marks the matches of the typed text on the page.
    void findAsTyped(const QString &typed);
    void layoutRow();

    QPointer<VLAutoCompleteTextField> m_textField;
    TargetProvider m_target;
    std::function<VLSearchTextFieldView *()> m_rowProvider;
    QLineEdit *m_findField = nullptr;
    QLabel *m_textLabel = nullptr;
    QPushButton *m_upButton = nullptr;
    QPushButton *m_downButton = nullptr;
    QString m_searchText;
    QPointer<VLSearchTextFieldBottomView> m_bottomView;
};
