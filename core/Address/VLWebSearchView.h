#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// What a page search bar reports.
class VLWebSearchViewDelegage {
public:
    virtual ~VLWebSearchViewDelegage() = default;
    virtual void beginSearch(const QString &term) = 0;
    virtual void searchGoAhead() { }
    virtual void searchGoBack() { }
    virtual void searchDone() { }
    virtual void searchRemoveAllHighlights() = 0;
    // The keyboard's height changed: the delegate places the bar (searchSoftKeyboardHeight(),
    // searchHideSoftKeyBoard()).
    virtual void changeSearchbarPlace() { }
};

// A self-contained find-in-page bar: the term field, previous, next and close, and a message,
// laid out for the tablet's 768-point width and scaled to the bar's width. It follows the
// on-screen keyboard (where the system has one) so that its delegate can move it above it.
// Main thread.
class VLWebSearchView : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        QRectF doneButton, goAheadButton, goBackButton, searchTextField, searchLabel, searchImgView;
    };
    static Layout layoutForWidth(qreal width);

    explicit VLWebSearchView(const QRect &frame, QWidget *parent = nullptr);
    ~VLWebSearchView() override;

    void setDelegete(VLWebSearchViewDelegage *delegate) { m_delegete = delegate; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    QLabel *searchLabel() const { return m_searchLabel; }
    QPushButton *doneButton() const { return m_doneButton; }
    QPushButton *goAheadButton() const { return m_goAheadButton; }
    QPushButton *goBackButton() const { return m_goBackButton; }
    qreal searchSoftKeyboardHeight() const { return m_searchSoftKeyboardHeight; }
    bool searchHideSoftKeyBoard() const { return m_searchHideSoftKeyBoard; }

    // Return in the term field: false for a term of blanks only.
    bool textFieldShouldReturn();
    // The field's clear button.
    void textFieldShouldClear();
    // The keyboard's frame in global coordinates (empty: hidden).
    void keyboardChanged(const QRectF &keyboardRect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSubviews();

    VLWebSearchViewDelegage *m_delegete = nullptr; // not owned
    QPushButton *m_doneButton = nullptr;
    QPushButton *m_goAheadButton = nullptr;
    QPushButton *m_goBackButton = nullptr;
    QLineEdit *m_searchTextField = nullptr;
    QLabel *m_searchLabel = nullptr;
    QWidget *m_searchImgView = nullptr;
    qreal m_searchSoftKeyboardHeight = 0;
    bool m_searchHideSoftKeyBoard = false;
};
