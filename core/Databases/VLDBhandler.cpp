/*
 * Answers the opening sequence's hooks by passing each on to a creator object built from a class
 * name. A hook makes its own creator and drops it on return, so no state carries over between
 * hooks. A creator that cannot be made stops a create or an update by throwing, while the other
 * two hooks pass over it.
 */
#include "core/Databases/VLDBhandler.h"

#include "core/Databases/VLDatabaseCreator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "platform/VLClassRegistry.h"
#include "platform/VLException.h"

VLDBhandler::VLDBhandler(const DatabaseInfo &info)
    : VLDatabaseHelper(info.path, info.version)
    , m_databaseInfo(info)
{ }

std::unique_ptr<VLDatabaseCreator> VLDBhandler::makeCreator() const
{
    if (m_databaseInfo.creatorName.isEmpty())
        return nullptr;
    std::unique_ptr<QObject> object(VLClassRegistry::createInstance(m_databaseInfo.creatorName));
    auto *creator = qobject_cast<VLDatabaseCreator *>(object.get());
    if (!creator)
        return nullptr;
    // Released only once the cast has succeeded: an object of another class stays with `object`,
    // which deletes it on the early return.
    object.release();
    return std::unique_ptr<VLDatabaseCreator>(creator);
}

void VLDBhandler::createDatabase(VLDatabase *db)
{
    auto creator = makeCreator();
    // Thrown inside the schema transaction, whose handler rolls back and fails the opening.
    if (!creator)
        throw VLException(VLInternalInconsistencyException,
            QStringLiteral("no database creator named \"%1\"").arg(m_databaseInfo.creatorName));
    creator->createDatabaseDatabaseHandler(m_databaseInfo.name, db);
}

void VLDBhandler::updateDatabaseFromTo(VLDatabase *db, quint32 fromVersion, quint32 toVersion)
{
    auto creator = makeCreator();
    if (!creator)
        throw VLException(VLInternalInconsistencyException,
            QStringLiteral("no database creator named \"%1\"").arg(m_databaseInfo.creatorName));
    creator->updateDatabaseFromVersionToVersionDatabaseHandler(
        m_databaseInfo.name, fromVersion, toVersion, db);
}

void VLDBhandler::setUpDatabase(VLDatabase *db)
{
    if (auto creator = makeCreator())
        creator->setUpDatabase(db);
}

void VLDBhandler::prepareConnection(VLDatabase *db)
{
    if (auto creator = makeCreator())
        creator->prepareConnection(db);
}

bool VLDBhandler::recoversDamagedFile() const
{
    // Compares the catalogue name, not the path, so the answer is the same whichever folder holds
    // the file.
    return m_databaseInfo.name == VLUserDatabase || m_databaseInfo.name == VLCommonDatabase;
}
