#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLineEdit;
class QToolButton;
class VLTokenField;

// One chip of a token field: a title in a rounded bubble, carrying an object for its owner.
class VLToken : public QWidget {
    Q_OBJECT
public:
    explicit VLToken(const QString &title, const QVariant &representedObject = {}, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object) { m_representedObject = object; }
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QVariant m_representedObject;
    QColor m_tint;
};

// The owner's say over the field's tokens. Each default lets the change happen.
class VLTokenFieldDelegate {
public:
    virtual ~VLTokenFieldDelegate() = default;
    // Before a token joins the field (typed or added by the owner); false refuses it.
    virtual bool tokenFieldWillAddToken(VLTokenField *field, VLToken *token)
    {
        (void)field;
        (void)token;
        return true;
    }
    virtual void tokenFieldDidAddToken(VLTokenField *field, VLToken *token)
    {
        (void)field;
        (void)token;
    }
    virtual bool tokenFieldWillRemoveToken(VLTokenField *field, VLToken *token)
    {
        (void)field;
        (void)token;
        return true;
    }
};

// A field of tokens: chips followed by a line edit, wrapping into rows as they fill the width,
// the field's height following its rows (frameDidChange tells of each change). Typing one of the
// tokenizing characters (",; " unless set otherwise) or Return turns the text before it into
// tokens, one per non-blank part; a part the delegate refuses stays in the edit for the user to
// correct. Leaving the field does the same with all its text. Backspace in an empty edit removes
// the last token. The contact button at the right end of the first row (drawn as a "+" in a
// circle) shows while the edit has the focus and takes no focus itself. GUI thread.
class VLTokenField : public QWidget {
    Q_OBJECT
public:
    explicit VLTokenField(QWidget *parent = nullptr);
    ~VLTokenField() override;

    VLTokenFieldDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLTokenFieldDelegate *delegate) { m_delegate = delegate; } // not owned

    QString tokenizingCharacters() const { return m_tokenizingCharacters; }
    void setTokenizingCharacters(const QString &characters) { m_tokenizingCharacters = characters; }

    QColor tokenTintColor() const { return m_tokenTint; }

    const QList<VLToken *> &tokens() const { return m_tokens; }
    QStringList tokenTitles() const;

    // Adds a token unless the delegate refuses it (an empty title is allowed here); the token, or
    // null when refused.
    VLToken *addTokenWithTitle(const QString &title, const QVariant &representedObject = {});
    // Removes the token unless the delegate refuses; whether it went.
    bool removeToken(VLToken *token);

    // Turns all of the edit's text into tokens (what leaving the field does).
    void tokenizeText();
    // Tokenizes what was typed and gives the focus up.
    void endEditing();
    bool isEditing() const;

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *contactButton() const { return m_contactButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void frameDidChange();
    void editingDidBegin();
    void editingDidEnd();
    void contactButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void textEdited(const QString &text);
    // Tokens from the parts of text; the refused parts come back joined by blanks.
    QString tokenizeParts(const QStringList &parts);
    void setEditing(bool editing);
    int layoutRows(int width, bool apply);
    void relayout();

    VLTokenFieldDelegate *m_delegate = nullptr;
    QString m_tokenizingCharacters = QStringLiteral(",; ");
    QColor m_tokenTint = QColor(0x21, 0x6B, 0xD6);
    QList<VLToken *> m_tokens;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_contactButton = nullptr;
    bool m_editing = false;
    bool m_tokenizing = false;
    int m_height = 0;
};
