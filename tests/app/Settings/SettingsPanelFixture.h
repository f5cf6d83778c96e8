#pragma once

#include "app/Settings/VLSettingsCell.h"
#include "app/Settings/VLSettingsStyle.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLCoreTestHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Hears every change of a setting, as the browser's observers do.
class RecordingObserver : public VLPreferencesObserver {
public:
    void preferencesValueDidChangeForKey(VLPreferences *, const QString &key) override { keys << key; }
    QStringList keys;
};

// What the tests of the settings panel share: loaded settings on a fresh home, a recording
// observer, the panel's navigation stack at the side panel's width, and the alerts on screen.
class SettingsPanelFixture : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        VLPreferences::sharedInstance()->loadPreferences();
        VLPreferences::sharedInstance()->addPreferencesObserver(&observer);
    }
    void TearDown() override
    {
        answerAlerts(QString());
        VLPreferences::sharedInstance()->removePreferenceObserver(&observer);
        nav.reset();
        VLCoreTestHome::TearDown();
    }

    static QString tr(const char *key) { return VLLocalizedString(key); }
    static QVariant preference(const QString &key)
    {
        return VLPreferences::sharedInstance()->preferenceForkey(key);
    }
    static void setLanguage(const char *language)
    {
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QString::fromLatin1(language) }, QStringLiteral("AppleLanguages"));
    }

    // Shows the screen as the root of a panel stack.
    template <typename Screen> Screen *open(Screen *screen)
    {
        nav = std::make_unique<VLNavigationController>(screen);
        nav->resize(VLSettingsStyle::kSideBarFullWidth, 760);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        return screen;
    }

    // Scrolls the widget into view first, as a person would.
    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
                scroll->ensureWidgetVisible(widget, 0, 0);
                break;
            }
        }
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2));
    }

    // The alerts on screen as "title|message"; each is answered with the button titled answer
    // (null: cancelled).
    QStringList answerAlerts(const QString &answer)
    {
        QStringList shown;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            shown << box->text() + "|" + box->informativeText();
            bool answered = false;
            for (QAbstractButton *button : box->buttons()) {
                if (!answer.isNull() && button->text() == answer) {
                    button->click();
                    answered = true;
                }
            }
            if (!answered)
                box->reject();
        }
        QCoreApplication::processEvents();
        return shown;
    }

    RecordingObserver observer;
    std::unique_ptr<VLNavigationController> nav;
};
