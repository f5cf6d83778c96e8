#pragma once

#include <QLineEdit>

// The address entry of the navigation bar until the full address field (suggestions, add-to
// menu, read-mode button) is part of the build: a line edit that shows the selected page's
// address and its loading progress as a thin bar along its bottom edge. Return hands the text to
// the browser. Main thread only.
class VLAddressEntry : public QLineEdit {
    Q_OBJECT
public:
    explicit VLAddressEntry(QWidget *parent = nullptr);

    float progress() const { return m_progress; }
    // 0 to 1; 0 and 1 show no bar.
    void setProgress(float progress);
    // The add-to button and the read-mode button of the full field; kept for when they exist.
    bool isLeftButtonEnabled() const { return m_leftButtonEnabled; }
    void setLeftButtonEnable(bool enable) { m_leftButtonEnabled = enable; }
    bool isReadModeButtonHidden() const { return m_readModeButtonHidden; }
    void setReadModeButtonHidden(bool hidden) { m_readModeButtonHidden = hidden; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
    bool m_leftButtonEnabled = true;
    bool m_readModeButtonHidden = true;
};
