#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

// The screens laid over a browser view that take its keyboard in turn: the first-run prompt and
// the consent page over the whole view, a tab's question over its page, the find row over the top
// of the page. The last one pushed that is shown holds the keyboard; when it goes, the keyboard
// goes to the one below it that is shown, else to the page where it stands, as a click in it would.
// (A widget hidden while it has the focus passes the focus along the window's chain, into the page
// as by Tab, to its first or last link, and scrolls there: an overlay pops before it hides.)
//
// A stack belongs to the view it is made on (its parent) and serves every widget inside it.
// GUI thread.
class VLOverlayStack : public QObject {
    Q_OBJECT
public:
    // What an overlay takes of the window's shortcuts while it holds the keyboard.
    enum class Shortcuts {
        None, // none: the window's keys go on working (F3 steps the find row, Escape closes it)
        AnswerKeys, // Escape, Return and Enter, which answer it (a tab's question: the rest of the
                    // window stays usable)
        All, // every one: nothing behind the overlay is reached (it covers the whole window)
    };

    // The stack of the view; focusPage gives the page the keyboard (nothing when empty).
    VLOverlayStack(QWidget *view, std::function<void()> focusPage);
    // The stack of the view the widget lies in: its nearest ancestor's, else a new one of its
    // window, whose page takes no keyboard. Null for null.
    static VLOverlayStack *of(QWidget *widget);

    // Puts the overlay on top (moves it there when it is in the stack already) and gives the
    // focus to its keyboard widget (the overlay itself when null). An overlay not shown yet takes
    // the focus once it shows, if it is the top one shown then. Without takeKeyboard the focus
    // stays where it is: the overlay gets it when the person gives it (a click) or it shows again.
    void push(QWidget *overlay, Shortcuts shortcuts, QWidget *keyboard = nullptr, bool takeKeyboard = true);
    // Takes the overlay off the stack. When it held the keyboard, the keyboard goes to the top
    // overlay still shown, else to the page; the overlay is left without it either way. Called
    // before the overlay hides; an overlay not in the stack is left alone.
    void pop(QWidget *overlay);
    bool contains(const QWidget *overlay) const;
    // The overlay that holds the keyboard: the top one shown; null when none is.
    QWidget *top() const;

    // Whether the key's shortcut belongs to an overlay with these claims.
    static bool claims(Shortcuts shortcuts, const QKeyEvent *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> overlay;
        QPointer<QWidget> keyboard;
        Shortcuts shortcuts = Shortcuts::None;
    };
    int indexOf(const QObject *overlay) const;
    bool isShown(const Entry &entry) const;
    const Entry *topEntry() const;
    // The focus is the overlay's own or its keyboard widget's.
    static bool holdsKeyboard(const Entry &entry);
    // The keyboard goes from the overlay to the top one shown, else to the page.
    void handOn(const Entry &from);
    // The overlay takes the keyboard again, where it last had it.
    static void resume(const Entry &entry);

    QPointer<QWidget> m_view;
    std::function<void()> m_focusPage;
    QList<Entry> m_entries; // bottom first
};
