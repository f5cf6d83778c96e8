#pragma once

#include "platform/VLContactsFile.h"

#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

// The stand-in for the system's people picker: a dialog over the cards of the user's vCard file
// (VLContactsFile), people on the left and the chosen person's name, numbers, addresses and other
// details on the right. Choosing one of those details tells propertySelected() and leaves the
// dialog open: its owner decides whether to accept() it. The file is chosen once in a file dialog
// (the "choose file" button, or at once when none is remembered or it cannot be read) and
// remembered. GUI thread.
class VLContactPicker : public QDialog {
    Q_OBJECT
public:
    enum Property { Name, Phone, Email, Other };

    explicit VLContactPicker(QWidget *parent = nullptr);
    ~VLContactPicker() override;

    // Shows the dialog over the remembered file, or with a file dialog when there is none.
    void present();
    // Reads the file's cards into the lists; false (lists empty, a note shown) when unreadable.
    bool loadFile(const QString &path);
    // Opens the file dialog; a chosen file is remembered and loaded.
    void chooseFile();

    const QList<VLContactCard> &cards() const { return m_cards; }
    QListWidget *peopleList() const { return m_people; }
    QListWidget *propertyList() const { return m_properties; }
    QLabel *noteLabel() const { return m_note; }

signals:
    // identifier: the entry's position among the card's phones or e-mail addresses (or others).
    void propertySelected(int cardIndex, VLContactPicker::Property property, int identifier);

private:
    void showCard(int cardIndex);
    void propertyClicked(QListWidgetItem *item);
    void showNote(const QString &text);

    QList<VLContactCard> m_cards;
    QListWidget *m_people = nullptr;
    QListWidget *m_properties = nullptr;
    QLabel *m_note = nullptr;
    QStackedWidget *m_pages = nullptr;
    QPushButton *m_chooseFile = nullptr;
};
