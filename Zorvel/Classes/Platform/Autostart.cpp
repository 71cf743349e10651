/*
 * Reads and writes the user's autostart desktop entry. isEnabled requires both that the file
 * exists and that its [Desktop Entry] group has no switch-off key. setEnabled either removes the
 * file or writes a whole new entry through QSaveFile, with its Exec line taken from execValue.
 * Each failure logs a warning and returns false.
 */
#include "Platform/Autostart.h"

#include "Platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Seconds GNOME waits before starting us, so that the tray is there to hold the icon.
constexpr int kGnomeDelay = 3;

// Where the session would find this entry switched off (Hidden, or GNOME's own key).
bool isSwitchedOff(const QString &path)
{
    QFile file(path);
    // A file that cannot be read counts as switched off, so isEnabled reports false for it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Group headers switch the scan on and off. The same keys in any other group, such as an
        // action group, are ignored.
        if (line.startsWith(u'[')) {
            inMainGroup = line == "[Desktop Entry]"_L1;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines with no '=', such as blank lines and comments, are skipped.
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Values must match exactly, so "True" does not switch the entry off. The first matching
        // line decides.
        if ((key == "Hidden"_L1 && value == "true"_L1)
            || (key == "X-GNOME-Autostart-enabled"_L1 && value == "false"_L1))
            return true;
    }
    return false;
}
} // namespace

QString Autostart::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/"_L1 + kEntryName;
}

bool Autostart::isEnabled()
{
    return QFileInfo(entryPath()).isFile() && !isSwitchedOff(entryPath());
}

QString Autostart::execValue(const QString &program)
{
    const QFileInfo info(program);
    // The bare name is used only when the search path resolves the file name to this very file.
    // canonicalFilePath is empty for a path that does not exist, and that forces the full path.
    // For example, /usr/bin/zorvel with /usr/bin on the search path gives "zorvel", while
    // /opt/z/zorvel gives "/opt/z/zorvel".
    const QString found = QStandardPaths::findExecutable(info.fileName());
    const bool onSearchPath = !found.isEmpty() && !info.canonicalFilePath().isEmpty()
        && QFileInfo(found).canonicalFilePath() == info.canonicalFilePath();
    QString value = onSearchPath ? info.fileName() : info.absoluteFilePath();

    // The Exec quoting rules, then the string escape that applies before them.
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    // Quoting is needed only when a reserved character appears. For example, /home/a b/zorvel
    // becomes "/home/a b/zorvel" in quotes.
    if (std::any_of(value.cbegin(), value.cend(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (const QChar c : std::as_const(value)) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        value = u'"' + quoted + u'"';
    }
    // Then every % is doubled so that it is not read as a field code, and every backslash is
    // doubled for the value's string escape. The "/x\$y" above is written as "/x\\$y".
    return value.replace(u'%', "%%"_L1).replace(u'\\', "\\\\"_L1);
}

bool Autostart::setEnabled(bool enabled, const QString &program)
{
    const QString path = entryPath();
    if (!enabled) {
        // Switching off an entry that does not exist counts as success.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        qCWarning(lcZorvel).noquote() << u"Autostart: cannot remove %1"_s.arg(path);
        return false;
    }
    // A line break in the path would end the Exec line early.
    if (program.contains(u'\n') || program.contains(u'\r')) {
        qCWarning(lcZorvel).noquote() << u"Autostart: the program's path holds a line break"_s;
        return false;
    }
    QSaveFile file(path);
    // mkpath creates the autostart folder if needed. QSaveFile writes to a temporary file and
    // replaces the entry only on commit, so a failed write leaves any old entry intact.
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCWarning(lcZorvel).noquote() << u"Autostart: cannot write %1"_s.arg(path);
        return false;
    }
    // The entry is written without a Hidden key and with X-GNOME-Autostart-enabled=true, so
    // isSwitchedOff reads it as enabled even where an earlier file had been switched off. The
    // delay is kGnomeDelay, which is 3.
    const QString entry = u"[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zorvel\n"
                          "Comment=Track time on your activities from the system tray\n"
                          "Exec=%1\n"
                          "Icon=zorvel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "X-GNOME-Autostart-Delay=%2\n"
                          "X-KDE-autostart-after=panel\n"_s.arg(execValue(program), QString::number(kGnomeDelay));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        qCWarning(lcZorvel).noquote() << u"Autostart: cannot write %1"_s.arg(path);
        return false;
    }
    return true;
}
