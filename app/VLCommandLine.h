#pragma once

#include <QString>
#include <QStringList>

// What the program was asked on its command line:
//   vlbrowser [OPTION...] [ADDRESS...]
// Each ADDRESS (an address, a file or search words) opens in a new tab. --help and --version
// answer and end the program; an unknown option is an error shown with the usage text. The
// options of the toolkit itself (-platform NAME, -style NAME, -display NAME, -reverse, ...) pass
// through to it; "--" ends the options.
class VLCommandLine {
public:
    enum class Action { Run, Help, Version, Error };

    static VLCommandLine parse(const QStringList &arguments);

    Action action() const { return m_action; }
    // Run: the texts to open, in order; an existing file is given as its file address.
    const QStringList &addresses() const { return m_addresses; }
    // Error: what was wrong, in one line.
    const QString &error() const { return m_error; }

    static QString usage();
    static QString versionText();

private:
    Action m_action = Action::Run;
    QStringList m_addresses;
    QString m_error;
};
