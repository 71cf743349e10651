// The person's choice to start the program with the desktop session: a desktop
// entry of ours in $XDG_CONFIG_HOME/autostart, which GNOME and KDE read at login.
#pragma once

#include <QString>

class Autostart final
{
public:
    // Named like the menu entry, so that the session knows them as one program.
    static inline const QString kEntryName = QStringLiteral("org.zorvel.Zorvel.desktop");

    static QString entryPath();

    // True while our entry exists and no one has switched it off in it.
    static bool isEnabled();

    // Writes an entry that starts PROGRAM, or removes it; false (and a log line)
    // when the folder cannot take it.
    static bool setEnabled(bool enabled, const QString &program);

    // The entry's Exec value for PROGRAM: the bare name where the search path
    // finds this very file (the entry then survives a reinstall elsewhere on it),
    // else the full path, quoted and escaped as desktop entries require.
    static QString execValue(const QString &program);
};
