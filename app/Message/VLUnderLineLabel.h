#pragma once

#include <QLabel>
#include <QLine>

// A label that draws a 1-point line under its text, as long as the text (centred in the label).
class VLUnderLineLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The line for a label of that size whose one-line text measures textSize (its width at
    // most the label's).
    static QLine underline(const QSize &labelSize, const QSize &textSize);
    QLine underline() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
