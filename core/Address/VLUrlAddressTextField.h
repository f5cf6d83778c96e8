#pragma once

#include "core/Address/VLAutoCompleteTextField.h"

#include <functional>

class QToolButton;
class QWidget;
class VLUrlAddressTextFieldView;

// The address field of the navigation bar: up to 20 ranked addresses for the typed text, then,
// when fewer were found and the text is not blank, the search engine's suggestions after them. A
// thin load-progress bar inside the field, the add-to button on the left (its clicks open the browser's
// add-to panel) and the read-mode button on the right (shown while the field is not edited and the page
// supports it). Its quick-key row is made with it and shown by the browser while it has the focus.
//
// Main thread, except the filtering.
class VLUrlAddressTextField : public VLAutoCompleteTextField {
    Q_OBJECT
public:
    static constexpr quint32 maximumAddresses = 20;

    explicit VLUrlAddressTextField(QWidget *parent = nullptr);
    ~VLUrlAddressTextField() override;

    // Shows the address unless the user is editing the field.
    void setAddressText(const QString &address);
    float progress() const { return m_progress; }
    void updateProgress(float progress);
    void setReadModeBtnHidden(bool hidden);
    bool isReadModeBtnHidden() const { return m_readModeHidden; }
    void setLeftButtonEnable(bool enable);
    bool isLeftButtonEnabled() const;
    void setReadModeButtonDidClick(std::function<void()> handler) { m_readModeClicked = std::move(handler); }

    QWidget *progressView() const { return m_progressView; }
    QToolButton *readModeButton() const { return m_readModeButton; }
    QToolButton *leftButton() const { return m_leftButton; }
    VLUrlAddressTextFieldView *quickKeys() const { return m_quickKeys; }
    void layoutProgressView();

protected:
    void performFiltering(const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale) override;
    void didSelectEntry(const VLUrlData &entry) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateRightView();

    float m_progress = 0;
    bool m_readModeHidden = true;
    QWidget *m_progressView = nullptr;
    QWidget *m_rightView = nullptr;
    QToolButton *m_readModeButton = nullptr;
    QToolButton *m_leftButton = nullptr;
    VLUrlAddressTextFieldView *m_quickKeys = nullptr; // owned: parented by whoever shows it
    std::function<void()> m_readModeClicked;
};
