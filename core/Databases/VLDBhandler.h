#pragma once

#include "core/Databases/DatabaseInfo.h"
#include "core/Databases/VLDatabaseHelper.h"

#include <memory>

class VLDatabaseCreator;

// The helper the database manager uses: its hooks make a new instance of the creator class that
// the file's catalogue entry names, call it and delete it. A file with no creator name is opened
// with no schema work; a creator name that no registered class answers to makes the create or
// update fail (nothing is written, so the file is created once the class exists), while the set-up
// is then simply skipped.
class VLDBhandler : public VLDatabaseHelper {
public:
    explicit VLDBhandler(const DatabaseInfo &info);

    const DatabaseInfo &databaseInfo() const { return m_databaseInfo; }

protected:
    void createDatabase(VLDatabase *db) override;
    void updateDatabaseFromTo(VLDatabase *db, quint32 fromVersion, quint32 toVersion) override;
    void setUpDatabase(VLDatabase *db) override;
    void prepareConnection(VLDatabase *db) override;
    // The user's file and the common file: without them the browser cannot keep bookmarks, history
    // or downloads. The statistics file has its own way back (its owner moves it aside).
    bool recoversDamagedFile() const override;

private:
    std::unique_ptr<VLDatabaseCreator> makeCreator() const;

    DatabaseInfo m_databaseInfo;
};
