#pragma once

#include <QString>

// The target of a photo-album save's completion: remembers whether the save worked and logs the
// reason when it did not.
class ImageErrorHandler {
public:
    // error: empty when the picture was saved.
    void imageDidFinishSavingWithError(const QString &error);
    bool isSuccess() const { return m_isSuccess; }
    void setIsSuccess(bool success) { m_isSuccess = success; }

private:
    bool m_isSuccess = false;
};
