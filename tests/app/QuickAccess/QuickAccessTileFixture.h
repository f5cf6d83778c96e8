#pragma once

#include "app/QuickAccess/QDItemView.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/VLSingleton.h"
#include "tests/support/VLTestHome.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

// A fresh home, no manager left over, and stored tiles shown in tile views of their own as the grid
// shows them. The views go first at the end, with what they leave to later turns of the event
// loop (web views, spinners).
class QuickAccessTileFixture : public VLTestHome {
protected:
    void SetUp() override
    {
        VLSingleton::cleanup();
        VLTestHome::SetUp();
    }
    void TearDown() override
    {
        dropTiles();
        VLSingleton::cleanup();
        VLTestHome::TearDown();
    }
    void dropTiles()
    {
        tiles.clear();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Stores a tile and shows its stored record in a new view, which the fixture keeps.
    QDItemView *tile(const QString &url, const QString &title = QString())
    {
        QDItemInfo info;
        info.setTitle(title);
        info.setUrl(url);
        EXPECT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(info));
        auto view = std::make_unique<QDItemView>();
        view->setItemViewInfo(stored(url));
        view->show();
        tiles.push_back(std::move(view));
        return tiles.back().get();
    }
    // The stored tile with the address; an empty record when there is none.
    static QDItemInfo stored(const QString &url)
    {
        for (const QDItemInfo &info : QDDataBaseUtils::queryFromQDTable())
            if (info.url() == url)
                return info;
        return {};
    }

    std::vector<std::unique_ptr<QDItemView>> tiles;
};
