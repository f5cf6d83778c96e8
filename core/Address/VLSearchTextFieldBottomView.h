#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class VLAutoCompleteTextField;
class VLPageSearchTarget;
class VLSearchTextFieldView;

// The find bar along the bottom of a page while its matches are stepped through: previous and
// next, the counter, the term (a tap goes back to the search box's find row with the term and the
// counter) and Done (removes the highlights and the bar). It sits on the page view across its
// width. Main thread.
class VLSearchTextFieldBottomView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 56;

    // The page shown (null when it is not a web page).
    using TargetProvider = std::function<VLPageSearchTarget *()>;

    VLSearchTextFieldBottomView(const QString &term, TargetProvider target, QWidget *pageView);

    // Gives the search box the focus again; the browser attaches a new find row through this.
    using ReturnToSearchBox = std::function<VLSearchTextFieldView *()>;
    void setTextFieldSearch(VLAutoCompleteTextField *searchBox, ReturnToSearchBox returnToSearchBox);

    QString sText() const { return m_sText; }
    QLabel *textLabel() const { return m_textLabel; }
    void setCounterText(const QString &text);
    QPushButton *termButton() const { return m_termButton; }
    QPushButton *upButton() const { return m_upButton; }
    QPushButton *downButton() const { return m_downButton; }
    QPushButton *closeButton() const { return m_closeButton; }

    void dismiss();
    void search();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followPageView();
    void layoutBar();

    QString m_sText;
    TargetProvider m_target;
    QPointer<VLAutoCompleteTextField> m_textFieldSearch;
    ReturnToSearchBox m_returnToSearchBox;
    QLabel *m_textLabel = nullptr;
    QPushButton *m_termButton = nullptr;
    QPushButton *m_upButton = nullptr;
    QPushButton *m_downButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QWidget *m_box = nullptr;
};
