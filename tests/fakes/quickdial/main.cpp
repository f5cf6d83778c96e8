// Runs the configuration fake on 127.0.0.1 until it is killed, and prints the address to give the
// browser as its "updateConfigHost" service setting.
#include "tests/fakes/VLFakeProgram.h"
#include "tests/fakes/VLFakeQuickDialService.h"

int main(int argc, char **argv)
{
    VLFakeProgram program(
        argc, argv, QStringLiteral("Loopback fake of the update and quick-dial configuration service."));
    const QString dir = QStringLiteral("dir");
    if (!program.parse({ { dir,
            QStringLiteral(
                "Serve the files of this folder at /res/<name> (for example your own quickdial.xml, "
                "in which {base} stands for the fake's address)."),
            QStringLiteral("folder") } }))
        return VLFakeProgram::kBadUsage;

    VLFakeQuickDialService service;
    if (program.options().isSet(dir) && service.loadFolder(program.options().value(dir)) == 0)
        return VLFakeProgram::fail(VLFakeProgram::kBadUsage,
            QStringLiteral("no readable file in %1").arg(program.options().value(dir)));
    if (!service.start(program.port()))
        return program.listenFailed();
    return program.serve({ service.baseUrl() });
}
