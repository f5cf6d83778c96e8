#pragma once

#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "tests/app/Support/WebPageInput.h"

#include <QString>
#include <QTest>

namespace PageMenus {

// The item titled title of the menu a right click on the element the CSS selector finds opens
// (clicked again while no menu comes: on a loaded machine the page may not take input yet); null
// when no menu came or it has no such item.
inline VLContextMenu::Item itemOf(VLWebViewController *web, const QString &selector, const QString &title)
{
    for (int attempt = 0; attempt < 4 && !web->contextMenu(); ++attempt) {
        const QPoint at = WebPageInput::centreOf(web->webView(), selector);
        QTest::mouseMove(web->webView()->focusProxy(), at);
        QTest::mouseClick(web->webView()->focusProxy(), Qt::RightButton, {}, at);
        VLWait::waitFor([&] { return web->contextMenu() != nullptr; }, 5000);
    }
    if (!web->contextMenu())
        return {};
    for (const VLContextMenu::Item &item : web->contextMenu()->menuItems()) {
        if (item->title() == title)
            return item;
    }
    return {};
}

} // namespace PageMenus
