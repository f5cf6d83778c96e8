/*
 * Joins the shared autocomplete field to the search engine. Typed text goes through
 * performFiltering() to the engine's query, the words found go to publishFilterResult(), and a
 * picked suggestion comes back through didSelectEntry() as text to return with.
 */
#include "core/Address/VLSearchTextField.h"

#include "core/Address/VLSearchEngineSettingView.h"
#include "core/Address/VLUrlProvider.h"
#include "platform/VLLocalization.h"

VLSearchTextField::VLSearchTextField(QWidget *parent)
    : VLAutoCompleteTextField(parent)
{
    setObjectName(QStringLiteral("searchTextField"));
    setPlaceholderText(VLLocalizedString(QStringLiteral("browser_searchbar_placeholder")));
    // The placeholder only describes the field: assistive technology takes its name from here.
    setAccessibleName(VLLocalizedString(QStringLiteral("browser_accessible_search_box")));
    m_chooser = new VLSearchEngineSettingView(this);
}

VLSearchTextField::~VLSearchTextField()
{
    // The filtering calls the override below, so it is stopped while this object is still a whole
    // VLSearchTextField.
    stopFiltering();
}

void VLSearchTextField::resizeEvent(QResizeEvent *event)
{
    VLAutoCompleteTextField::resizeEvent(event);
    const int h = height();
    m_chooser->setGeometry(2, 2, h + 6, h - 4);
    // At a height of 36 the chooser spans x 2 to 44 and the text starts after 46.
    setTextMargins(h + 10, 0, 0, 0);
}

void VLSearchTextField::performFiltering(
    const VLFilterWorker::Job &job, const VLFilterWorker::IsStale &isStale)
{
    if (isStale() || job.text.trimmed().isEmpty() || !job.focused)
        return;
    const std::optional<VLUrlDataList> words
        = VLUrlProvider::queryFromSearchEngineWithKeyword(job.text, isStale);
    // Without an answer from the engine an empty list is published.
    publishFilterResult(job.text, words.value_or(VLUrlDataList()), isStale);
}

void VLSearchTextField::didSelectEntry(const VLUrlData &entry)
{
    if (entry.type == VLUrlData::SearchSuggestion)
        returnWithText(entry.title);
}
