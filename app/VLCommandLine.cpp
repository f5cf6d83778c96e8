/*
 * Turns the argument list into one action, the texts to open and, on an error, a one-line reason.
 * parse() reads from left to right and stops at the first help, version or bad option, so the
 * earliest of these decides the result. Plain arguments go through addressOf() on the way into the
 * list. Nothing is printed here: the usage and version texts are returned as strings.
 */
#include "app/VLCommandLine.h"

#include "core/Utils/AppUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace {

// The toolkit's own options: those with a value, and those without.
const QStringList kToolkitOptionsWithValue { QStringLiteral("-platform"),
    QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"), QStringLiteral("-plugin"),
    QStringLiteral("-style"), QStringLiteral("-stylesheet"), QStringLiteral("-display"),
    QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"), QStringLiteral("-qwindowicon"),
    QStringLiteral("-session") };
const QStringList kToolkitOptions { QStringLiteral("-reverse"), QStringLiteral("-widgetcount"),
    QStringLiteral("-nograb"), QStringLiteral("-dograb"), QStringLiteral("-sync") };

// A file that exists opens as its file address; anything else is the browser's to decide.
QString addressOf(const QString &argument)
{
    const QFileInfo file(argument);
    if (!argument.contains(QStringLiteral("://")) && file.isFile())
        return QUrl::fromLocalFile(file.absoluteFilePath()).toString();
    return argument;
}

} // namespace

VLCommandLine VLCommandLine::parse(const QStringList &arguments)
{
    VLCommandLine line;
    bool optionsEnded = false;
    // Index 0 is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A lone "-" counts as an address; after "--" so does anything that begins with a dash,
        // even a second "--". Blank arguments are dropped.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (!argument.trimmed().isEmpty())
                line.m_addresses.append(addressOf(argument));
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.m_action = Action::Help;
            return line;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            line.m_action = Action::Version;
            return line;
        } else if (kToolkitOptionsWithValue.contains(argument)) {
            if (i + 1 >= arguments.size()) {
                line.m_action = Action::Error;
                line.m_error = QStringLiteral("option %1 needs a value").arg(argument);
                return line;
            }
            // Steps over the value so that it is not taken for an address: in "-platform xcb
            // a.html" only "a.html" is one.
            ++i;
        } else if (!kToolkitOptions.contains(argument)) {
            line.m_action = Action::Error;
            line.m_error = QStringLiteral("unknown option %1").arg(argument);
            return line;
        }
    }
    return line;
}

QString VLCommandLine::usage()
{
    return QStringLiteral(
        "Usage: vlbrowser [OPTION...] [ADDRESS...]\n"
        "Opens each ADDRESS (a web address, a file or search words) in a new tab. When the browser\n"
        "already runs on the same data folder, the addresses open in it.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this text and exit\n"
        "  -v, --version  show the version and exit\n"
        "  --             end of options: every later argument is an address\n"
        "\n"
        "Environment:\n"
        "  VL_HOME        data folder (default $XDG_DATA_HOME/vorlane-browser)\n"
        "\n"
        "A graphical session is needed (X11 or Wayland, or a virtual one such as Xvfb).\n");
}

QString VLCommandLine::versionText()
{
    return QStringLiteral("vlbrowser %1").arg(AppUtils::currentVersion());
}
