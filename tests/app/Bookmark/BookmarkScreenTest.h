#pragma once

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "tests/support/VLCoreTestHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <memory>

// What the tests of the bookmark screens share: the current user's store to fill and look into,
// the screens' navigation stack, and the alerts the screens leave on screen.
class BookmarkScreenTest : public VLCoreTestHome {
protected:
    void TearDown() override
    {
        closeAlerts();
        nav.reset();
        VLCoreTestHome::TearDown();
    }

    static QString tr(const char *key) { return VLLocalizedString(key); }

    std::shared_ptr<VLDatabaseQueue> store() { return VLDatabaseUtils::currentUserDatabaseQueue(); }
    // A link, or a folder when the address is null.
    quint32 add(const QString &title, const QString &url, qint32 parent, qint32 position = 0)
    {
        Bookmark record(title, url);
        record.type = url.isNull() ? 1 : 0;
        qint64 id = 0;
        store()->inDatabase([&](VLDatabase *db) {
            id = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(record, parent, position, db);
        });
        return quint32(id);
    }
    void execute(const QString &sql)
    {
        store()->inDatabase([&](VLDatabase *db) { ASSERT_TRUE(db->executeUpdate(sql)); });
    }
    // Another program's connection to the store holding its write lock until letGo() (or the end
    // of the test).
    void holdWriteLock()
    {
        ASSERT_EQ(sqlite3_open_v2(
                      store()->path().toUtf8().constData(), &m_otherProgram, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        addCleanup([this] { letGo(); });
        ASSERT_EQ(sqlite3_exec(m_otherProgram, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void letGo()
    {
        if (m_otherProgram) {
            EXPECT_EQ(sqlite3_exec(m_otherProgram, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(m_otherProgram);
        m_otherProgram = nullptr;
    }
    // The titles and messages of the alerts on screen; each is answered with the button titled
    // answer.
    QStringList answerAlerts(const QString &answer)
    {
        QStringList shown;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            shown << box->text() + "|" + box->informativeText();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer) {
                    button->click();
                    break;
                }
            }
        }
        QCoreApplication::processEvents();
        return shown;
    }
    // The messages of the alerts on screen, which are closed.
    QStringList closeAlerts()
    {
        QStringList messages;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                messages << box->informativeText();
                box->reject();
            }
        }
        QCoreApplication::processEvents();
        return messages;
    }

    std::unique_ptr<VLNavigationController> nav;

private:
    sqlite3 *m_otherProgram = nullptr;
};
