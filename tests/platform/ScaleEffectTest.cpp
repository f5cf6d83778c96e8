#include "platform/VLScaleEffect.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

// A 100 x 100 red square at (150, 100) in a grey parent, scaled 1.5 about its centre: it is drawn
// 25 points beyond its rectangle on every side, its geometry stays, and back at 1 it is plain again.
TEST(ScaleEffect, DrawsBeyondTheWidgetOnEverySideWithoutMovingIt)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.setAutoFillBackground(true);
    QPalette grey = parent.palette();
    grey.setColor(QPalette::Window, Qt::gray);
    parent.setPalette(grey);
    auto *square = new QWidget(&parent);
    square->setGeometry(150, 100, 100, 100);
    square->setAutoFillBackground(true);
    QPalette red = square->palette();
    red.setColor(QPalette::Window, Qt::red);
    square->setPalette(red);
    auto *effect = new VLScaleEffect(QPointF(50, 50), square);
    EXPECT_EQ(square->graphicsEffect(), effect);

    const struct {
        qreal scale;
        QPoint inside[4]; // left, top, right, bottom: red only when scaled
    } rows[] = {
        { 1.5, { { 130, 150 }, { 200, 80 }, { 270, 150 }, { 200, 220 } } },
        { 1.0, { { 130, 150 }, { 200, 80 }, { 270, 150 }, { 200, 220 } } },
    };
    for (const auto &row : rows) {
        effect->setScale(row.scale);
        const QImage image = parent.grab().toImage();
        for (const QPoint &point : row.inside)
            EXPECT_EQ(image.pixelColor(point) == QColor(Qt::red), row.scale > 1)
                << row.scale << " at " << point.x() << "," << point.y();
        EXPECT_EQ(image.pixelColor(200, 150), QColor(Qt::red));
        EXPECT_EQ(square->geometry(), QRect(150, 100, 100, 100));
    }
}
