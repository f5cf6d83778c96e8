#pragma once

#include "core/Settings/VLPreferences.h"
#include "platform/VLPopover.h"

#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QLabel;

class QToolButton;

// The engine chooser at the left end of the search box: the chosen engine's icon, an arrow when
// there is more than one engine, and on a tap a 200-point list of the engines in ascending key
// order with a checkmark on the chosen one. Picking a row stores its key under
// "advanced_settings.searchEngine"; the store tells its observers, this view among them, which
// then shows the new icon. The list closes like every other list of the window: a second tap on
// the icon, Escape, a press outside it, or the window losing the keyboard (the browser closes it
// on a change of tab). The store may call from another thread: the view changes only on the main
// thread.
class VLSearchEngineSettingView : public QWidget, public VLPreferencesObserver {
    Q_OBJECT
public:
    explicit VLSearchEngineSettingView(QWidget *parent = nullptr);
    ~VLSearchEngineSettingView() override;

    void preferencesValueDidChangeForKey(VLPreferences *preferences, const QString &key) override;
    void buttonDidClick();
    void selectRow(int row);
    // Closes the list when it is open.
    void dismissChooser();

    QStringList seKeys() const { return m_seKeys; }
    QString preferredSEKey() const { return m_preferredSEKey; }
    QToolButton *searchEngineSettingButton() const { return m_button; }
    QLabel *selectionIndicatorView() const { return m_arrow; }
    VLPopover *popover() const { return m_popover; }
    QListWidget *tableView() const { return m_table; }
    // The icon of an engine, or a drawn default when its picture is missing.
    static QIcon iconForEngine(const QVariantMap &engine);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadEngines();
    void reloadTable();

    QToolButton *m_button = nullptr;
    QLabel *m_arrow = nullptr;
    QVariantMap m_optionalSearchEngines;
    QStringList m_seKeys;
    QString m_preferredSEKey;
    QPointer<VLPopover> m_popover;
    QPointer<QListWidget> m_table;
};
