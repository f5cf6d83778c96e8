#pragma once

#include "core/Address/VLAutoCompleteTextField.h"

class VLSearchEngineSettingView;

// The search box of the navigation bar: the search engine's suggestions for the typed words, the
// engine chooser at its left end. Picking a suggestion searches for it as Return does. Blank text
// sends nothing and leaves the list as it was. Main thread, except the filtering.
class VLSearchTextField : public VLAutoCompleteTextField {
    Q_OBJECT
public:
    explicit VLSearchTextField(QWidget *parent = nullptr);
    ~VLSearchTextField() override;

    VLSearchEngineSettingView *engineChooser() const { return m_chooser; }

protected:
    void performFiltering(const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale) override;
    void didSelectEntry(const VLUrlData &entry) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    VLSearchEngineSettingView *m_chooser = nullptr;
};
