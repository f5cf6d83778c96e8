#pragma once

#include "app/Base/VLBaseViewController.h"
#include "app/Base/VLButton.h"

#include <QPair>
#include <QString>
#include <QVector>

class QListWidget;

// The list in which the user picks the own country for dialling codes (VLCountryTable's rows, in
// its order); the choice is stored as the code's digits under "vl4browser_settings.countryCode".
// The row of the stored code carries a check mark; a stored code the table does not hold marks
// no row and stays until a row is chosen. Choosing a row stores its code at once and moves the
// mark; the list stays open until the back button. The setting is read once, when the list is
// made.
//
// Pushed by the people form when a number needs the code (a plain white list). The settings
// panel pushes the side-panel look, VLCountryCodeSettingController, which builds its own rows
// through the protected constructor and showCheckMark(). GUI thread.
class VLCountryCodeController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit VLCountryCodeController(QWidget *parent = nullptr);

    // The countries in the list's order: the name shown and the code stored.
    static QVector<QPair<QString, QString>> countryCodes();

    // The code stored when the list was made or chosen since; null when none.
    QString prefCountryCode() const { return m_prefCountryCode; }
    int numberOfRows() const { return int(m_countryCode.size()); }
    // Whether the row stands for the stored code (the row with the check mark).
    bool isRowChecked(int row) const;
    // Stores the row's code and moves the check mark; rows outside the table do nothing.
    void didSelectRow(int row);
    // Takes the list off its navigation stack.
    void back();

    // Brings the checked row into view.
    void viewWillAppear(bool animated) override;

    VLButton *backButton() const { return m_backButton; }
    // The plain look's list (null in the side-panel look): one item per country; the item of the
    // row with the check mark holds true under CheckMarkRole.
    QListWidget *listView() const { return m_list; }
    static constexpr int CheckMarkRole = Qt::UserRole + 1;

protected:
    struct CustomLook { };
    // Data, title and behaviour only: the caller builds the rows and the back button.
    VLCountryCodeController(CustomLook, QWidget *parent);
    void setBackButton(VLButton *button) { m_backButton = button; }
    const QVector<QPair<QString, QString>> &countries() const { return m_countryCode; }
    // Shows the check mark where isRowChecked() puts it.
    virtual void showCheckMark();

private:
    void buildPlainList();

    QVector<QPair<QString, QString>> m_countryCode;
    QString m_prefCountryCode;
    QListWidget *m_list = nullptr;
    VLButton *m_backButton = nullptr;
};
