/*
 * Builds the picker dialog and moves data through it: loadFile() reads cards into m_cards and
 * fills the people list, a change of the current row runs showCard(), and a click on a detail runs
 * propertyClicked(), which emits the signal. List rows carry positions in m_cards, not copies of
 * cards, so rows and cards have to be replaced together. A stacked widget shows either the two
 * lists or a single note.
 */
#include "platform/VLContactPicker.h"

#include "platform/VLLocalization.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
namespace contactpicker {

constexpr int kCardRole = Qt::UserRole;
constexpr int kPropertyRole = Qt::UserRole + 1;
constexpr int kIdentifierRole = Qt::UserRole + 2;

QString labelOr(const QString &label, const char *fallbackKey)
{
    // A label is shown in lower case, so "HOME,VOICE" becomes "home,voice"; an empty one gives way
    // to the localized text for fallbackKey.
    return label.isEmpty() ? VLLocalizedString(fallbackKey) : label.toLower();
}

} // namespace contactpicker
} // namespace

VLContactPicker::VLContactPicker(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("contactPicker"));
    setWindowTitle(VLLocalizedString("contacts_picker_title"));
    setWindowModality(Qt::WindowModal);
    resize(480, 420);

    m_people = new QListWidget;
    m_people->setObjectName(QStringLiteral("people"));
    m_properties = new QListWidget;
    m_properties->setObjectName(QStringLiteral("properties"));
    m_properties->setWordWrap(true);
    m_properties->setSpacing(3);
    m_properties->setAlternatingRowColors(true);
    auto *lists = new QWidget;
    auto *listsLayout = new QHBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->addWidget(m_people, 2);
    listsLayout->addWidget(m_properties, 3);

    m_note = new QLabel;
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);

    m_pages = new QStackedWidget;
    // The order of adding sets the page numbers used further down: 0 for the lists, 1 for the
    // note.
    m_pages->addWidget(lists);
    m_pages->addWidget(m_note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(VLLocalizedString("cancel"));
    // ActionRole neither accepts nor rejects, so the picker stays open behind the file dialog.
    m_chooseFile
        = buttons->addButton(VLLocalizedString("contacts_picker_choose_file"), QDialogButtonBox::ActionRole);
    m_chooseFile->setObjectName(QStringLiteral("chooseFile"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_chooseFile, &QPushButton::clicked, this, &VLContactPicker::chooseFile);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(buttons);

    // The row is -1 when no person is current; item() would then be null, so it is not asked and
    // showCard(-1) just clears the details.
    connect(m_people, &QListWidget::currentRowChanged, this, [this](int row) {
        showCard(row < 0 ? -1 : m_people->item(row)->data(contactpicker::kCardRole).toInt());
    });
    connect(m_properties, &QListWidget::itemClicked, this, &VLContactPicker::propertyClicked);
    showNote(VLLocalizedString("contacts_picker_no_file"));
}

VLContactPicker::~VLContactPicker() = default;

void VLContactPicker::present()
{
    const QString path = VLContactsFile::rememberedPath();
    // A readable file without cards counts as loaded, so it brings up the note but no file dialog.
    const bool loaded = !path.isEmpty() && loadFile(path);
    open();
    if (!loaded)
        chooseFile();
}

bool VLContactPicker::loadFile(const QString &path)
{
    m_people->clear();
    m_properties->clear();
    // read() empties m_cards even when it fails, so the cards stay in step with the lists cleared
    // above.
    if (!VLContactsFile::read(path, &m_cards)) {
        showNote(VLLocalizedString("contacts_picker_unreadable"));
        return false;
    }
    // People in alphabetical order; each row keeps its card's place in the file.
    QList<int> order;
    for (int i = 0; i < m_cards.size(); ++i)
        order << i;
    // Sorts positions instead of cards: a file with Zoe and then Adam gives the order 1, 0, so the
    // first row stores card 1. Equal names keep their file order.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return m_cards.at(a).displayName().localeAwareCompare(m_cards.at(b).displayName()) < 0;
    });
    for (int index : std::as_const(order)) {
        auto *item = new QListWidgetItem(m_cards.at(index).displayName(), m_people);
        item->setData(contactpicker::kCardRole, index);
    }
    if (m_cards.isEmpty()) {
        showNote(VLLocalizedString("contacts_picker_empty"));
        return true;
    }
    m_pages->setCurrentIndex(0);
    // Fires currentRowChanged, which fills the details of the first person.
    m_people->setCurrentRow(0);
    return true;
}

void VLContactPicker::chooseFile()
{
    const QString remembered = VLContactsFile::rememberedPath();
    auto *dialog = new QFileDialog(this, VLLocalizedString("contacts_picker_choose_file"),
        remembered.isEmpty() ? QDir::homePath() : QFileInfo(remembered).absolutePath(),
        VLLocalizedString("contacts_picker_file_filter") + QStringLiteral(" (*.vcf *.vcard)"));
    dialog->setObjectName(QStringLiteral("contactsFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // open() returns at once, so the dialog lives on the heap and deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // The path is stored only after a successful read, so an unreadable choice leaves the
        // earlier one in place.
        if (loadFile(path))
            VLContactsFile::rememberPath(path);
    });
    dialog->open();
}

void VLContactPicker::showCard(int cardIndex)
{
    m_properties->clear();
    if (cardIndex < 0 || cardIndex >= m_cards.size())
        return;
    const VLContactCard &card = m_cards.at(cardIndex);
    auto add = [&](const QString &label, const QString &value, Property property, int identifier) {
        auto *item = new QListWidgetItem(label + QStringLiteral("\n") + value, m_properties);
        item->setData(contactpicker::kCardRole, cardIndex);
        item->setData(contactpicker::kPropertyRole, int(property));
        item->setData(contactpicker::kIdentifierRole, identifier);
    };
    add(VLLocalizedString("contacts_picker_name"), card.displayName(), Name, 0);
    // i counts within the phones alone, so phone 0 and e-mail 0 share an identifier and only the
    // property tells them apart.
    for (int i = 0; i < card.phones.size(); ++i)
        add(contactpicker::labelOr(card.phones.at(i).label, "contacts_picker_phone"), card.phones.at(i).value,
            Phone, i);
    for (int i = 0; i < card.emails.size(); ++i)
        add(contactpicker::labelOr(card.emails.at(i).label, "contacts_picker_email"), card.emails.at(i).value,
            Email, i);
    // No fallback is needed here: addProperty() sets this label to the property's name.
    for (int i = 0; i < card.others.size(); ++i)
        add(card.others.at(i).label, card.others.at(i).value, Other, i);
}

void VLContactPicker::propertyClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    emit propertySelected(item->data(contactpicker::kCardRole).toInt(),
        Property(item->data(contactpicker::kPropertyRole).toInt()),
        item->data(contactpicker::kIdentifierRole).toInt());
}

void VLContactPicker::showNote(const QString &text)
{
    m_note->setText(text);
    m_pages->setCurrentIndex(1);
}
