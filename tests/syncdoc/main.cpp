/*
 * Packs one user's database into a file for upload, or applies such a packed file to it, through
 * SynUtils. main registers the core classes before run sets VL_HOME and asks for the user's queue,
 * which both commands share. The exit status is 0 for success, 1 for failed work and 2 for wrong
 * arguments.
 */
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/VLCoreClasses.h"
#include "platform/VLProgramEnd.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: vl_syncdoc export HOME USER_ID PACKED_OUT\n"
                           "       vl_syncdoc apply HOME USER_ID PACKED_IN MD5\n";
    return 2;
}

// The command the arguments give; the program's status.
int run(const QStringList &args)
{
    // main has dropped the program name, so args[0] is the command; export has exactly four
    // entries, apply five.
    if (args.size() < 4)
        return usage();
    bool isNumber = false;
    const qint64 userId = args[2].toLongLong(&isNumber);
    if (!isNumber)
        return usage();
    qputenv("VL_HOME", QFile::encodeName(args[1]));
    const auto queue = VLDatabaseUtils::userDatabaseQueueWithUserID(userId);
    QTextStream out(stdout);
    if (args[0] == QLatin1String("export") && args.size() == 4) {
        const auto upload = SynUtils::prepareUpload(queue);
        // QSaveFile replaces the target only on commit, so a failed export leaves an existing
        // PACKED_OUT as it was.
        QSaveFile file(args[3]);
        if (!upload || !file.open(QIODevice::WriteOnly) || file.write(upload->packed) != upload->packed.size()
            || !file.commit()) {
            QTextStream(stderr) << "export failed\n";
            return 1;
        }
        out << "md5 " << upload->md5 << "\nlength " << upload->length << "\npacked " << upload->packedLength
            << "\n";
        return 0;
    }
    if (args[0] == QLatin1String("apply") && args.size() == 5) {
        QFile file(args[3]);
        if (!file.open(QIODevice::ReadOnly) || !SynUtils::applyDownload(queue, file.readAll(), args[4])) {
            QTextStream(stderr) << "apply failed: the bookmarks are unchanged\n";
            return 1;
        }
        out << "applied\n";
        return 0;
    }
    // Reached by an unknown command or a wrong count, such as apply without its MD5.
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    VLCoreClasses::registerClasses();
    return VLProgramEnd::end(run(app.arguments().mid(1)));
}
