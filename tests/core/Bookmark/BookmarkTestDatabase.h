#pragma once

#include "core/Databases/UserDatabaseCreator.h"
#include "core/Library/Database/VLDatabase.h"

#include <memory>

// An in-memory per-user database with the tables the creator makes.
inline std::unique_ptr<VLDatabase> makeUserTestDatabase()
{
    auto db = std::make_unique<VLDatabase>(QString());
    if (db->open())
        UserDatabaseCreator().createDatabaseDatabaseHandler(QStringLiteral("vlbrowser.db"), db.get());
    return db;
}
