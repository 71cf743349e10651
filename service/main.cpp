// zorvel-service: runs the reference time-logging service on 127.0.0.1 until
// it is stopped, or adds, removes or changes an account of its database and exits.
#include "ServiceDatabase.h"
#include "TimeLoggingService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The request log belongs on stderr whatever Qt would pick (the journal when
// stderr is not a terminal), so that scripts can capture it.
void writeToStderr(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The handler is given the text without a newline, so it adds one itself. Flushing after each
    // line sends every request-log line on at once, even when stderr is a pipe or a file.
    const QByteArray line = message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Every error path of main returns through this, so each failure prints one line starting with the
// program's name and exits with status 2.
int fail(const QString &message)
{
    std::fprintf(stderr, "zorvel-service: %s\n", qUtf8Printable(message));
    return 2;
}

// Accepts only text that toLongLong parses whole and that lies within [min, max]. With 0..65535,
// "8765" gives 8765, while "70000" (too large) and "12abc" (not a number) both give nullopt.
std::optional<qint64> readNumber(const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// Compared with QString::size, so this counts UTF-16 units, not bytes of the encoded password.
constexpr int kMinimumPasswordLength = 8;
// Only this first passed descriptor is ever used; a socket unit that passes more than one gets the
// rest ignored.
constexpr int kSystemdFirstSocket = 3; // SD_LISTEN_FDS_START

// Global rather than local to readPassword, because the signal handler must reach the settings
// saved before echo was turned off.
termios savedTerminal {};

// An interrupted prompt must not leave the terminal without echo.
void restoreTerminalAndExit(int)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    ::_exit(130);
}

// A password is never taken from the command line, where ps and the shell's history show it:
// it is asked for twice on a terminal, with echo off, or read as one line of standard input.
std::optional<QString> readPassword(const QString &email, QString *error)
{
    // Gives nullopt on end of input or a read error. A trailing carriage return is dropped, so a
    // line ending in CR LF gives the same password as one ending in LF. Prompts go to stderr,
    // which keeps stdout for the result line alone.
    const auto readLine = [](const char *prompt) -> std::optional<QString> {
        if (prompt)
            std::fputs(prompt, stderr);
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return QString::fromStdString(line);
    };
    std::optional<QString> password;
    // Prompting, echo control and the second confirming entry happen only on a terminal.
    if (::isatty(STDIN_FILENO)) {
        ::tcgetattr(STDIN_FILENO, &savedTerminal);
        // A copy of the saved settings with ECHO alone cleared, so line editing and Return work as
        // usual.
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Installed before echo goes off, so an interrupt at either prompt restores the saved
        // settings and exits with 130.
        std::signal(SIGINT, restoreTerminalAndExit);
        std::signal(SIGTERM, restoreTerminalAndExit);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        password = readLine(qPrintable(u"Password for %1: "_s.arg(email)));
        // The person's Return was not echoed, so a newline is written after each prompt to keep
        // later output on its own line.
        std::fputc('\n', stderr);
        // The second prompt comes only after the first produced a line; on end of input at the
        // first, both stay nullopt and the "no password" error follows.
        const std::optional<QString> again = password ? readLine("Repeat it: ") : std::nullopt;
        std::fputc('\n', stderr);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        // Default handling comes back once the terminal is restored; in server mode main installs
        // its own handlers later.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        // A second read that hits end of input leaves again as nullopt, which differs from the
        // first entry and so ends here as well.
        if (password && password != again) {
            *error = u"the two passwords differ"_s;
            return std::nullopt;
        }
    } else {
        // Without a terminal there is no prompt and no repeat: exactly one line is read, so a
        // script can pipe the password in.
        password = readLine(nullptr);
    }
    if (!password) {
        *error = u"no password on standard input"_s;
        return std::nullopt;
    }
    // The length rule holds on both paths, after the terminal is back to normal.
    if (password->size() < kMinimumPasswordLength) {
        *error = u"the password needs at least %1 characters"_s.arg(kMinimumPasswordLength);
        return std::nullopt;
    }
    return password;
}

// The listening socket systemd passes when the service is started by its socket unit.
std::optional<int> socketFromSystemd()
{
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, and 0 never
    // equals this process's id, so a missing LISTEN_PID means the socket is not for us.
    const bool forUs = qEnvironmentVariableIntValue("LISTEN_PID") == ::getpid();
    const int count = qEnvironmentVariableIntValue("LISTEN_FDS");
    // Not for the programs this one might start.
    for (const char *name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"})
        qunsetenv(name);
    // The variables are already removed by this point, so they are cleared even when the socket
    // was meant for another process.
    if (!forUs || count < 1)
        return std::nullopt;
    ::fcntl(kSystemdFirstSocket, F_SETFD, FD_CLOEXEC);
    // Descriptor 3 whenever at least one socket was passed, whatever the count.
    return kSystemdFirstSocket;
}

// Self-pipe: the signal handler only writes one byte to the write end, and a notifier on the read
// end quits the event loop from normal code. write is allowed in a signal handler; calling into Qt
// there is not.
int signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char byte = 1;
    // A failed write is ignored; a signal handler has no way to report it.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

// Runs either a one-shot account command on the database, or the HTTP service until SIGINT or
// SIGTERM.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zorvel-service"_s);
    QCoreApplication::setApplicationVersion(u"1.0"_s);
    // Installed before option parsing, so every message Qt logs from here on also goes to stderr.
    qInstallMessageHandler(writeToStderr);

    // Whatever it creates (database, journal, folders) is the owner's alone.
    ::umask(0077);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The reference time-logging service: OAuth token endpoint and the types and activities API, "
        "on 127.0.0.1, with its data in SQLite. Started by systemd's socket unit it serves on the socket it is "
        "given."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(u"port"_s, u"Port on 127.0.0.1 (0 picks a free one; default 8765)."_s, u"N"_s,
                                        u"8765"_s);
    // The default database lies in the user's generic data folder, inside a zorvel-service
    // subfolder.
    const QString defaultDatabase
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/zorvel-service/service.sqlite"_s;
    const QCommandLineOption databaseOption(
        u"database"_s, u"SQLite file, or :memory: (default %1)."_s.arg(defaultDatabase), u"PATH"_s, defaultDatabase);
    // A flag with no value. It is the only way demoAccount becomes true here, although
    // ServiceOptions defaults it to true.
    const QCommandLineOption demoOption(
        u"demo"_s,
        u"Add the demo account %1 / %2, with its types and activities, if it is missing. Anyone on this computer "
        "can sign in with it."_s.arg(TimeLoggingService::demoEmail, TimeLoggingService::demoPassword));
    const QCommandLineOption lifetimeOption(u"token-lifetime"_s, u"Lifetime of access tokens (default 3600)."_s,
                                            u"SECONDS"_s, u"3600"_s);
    const QCommandLineOption refreshLifetimeOption(u"refresh-token-lifetime"_s,
                                                   u"Lifetime of refresh tokens (default 2592000, 30 days)."_s,
                                                   u"SECONDS"_s, u"2592000"_s);
    const QCommandLineOption certOption(u"tls-cert"_s, u"PEM certificate: serve HTTPS (needs --tls-key)."_s, u"FILE"_s);
    const QCommandLineOption keyOption(u"tls-key"_s, u"PEM private key of --tls-cert."_s, u"FILE"_s);
    const QCommandLineOption addUserOption(
        u"add-user"_s,
        u"Add the account EMAIL, then exit. The password (at least %1 characters) is asked for on the terminal "
        "or read as one line of standard input."_s.arg(kMinimumPasswordLength),
        u"EMAIL"_s);
    const QCommandLineOption removeUserOption(u"remove-user"_s,
                                              u"Remove the account EMAIL with all it holds, then exit."_s, u"EMAIL"_s);
    const QCommandLineOption setPasswordOption(
        u"set-password"_s,
        u"Give the account EMAIL a new password (read as for --add-user) and end its sessions, then exit."_s,
        u"EMAIL"_s);
    const QCommandLineOption prefixOption(
        u"path-prefix"_s, u"Serve below this path (\"timelog\": http://127.0.0.1:PORT/timelog/)."_s, u"PATH"_s);
    const QCommandLineOption rotateOption(
        u"rotate-refresh-tokens"_s,
        u"Answer every refresh with a new refresh token; a used one presented again revokes the account's sessions."_s);
    parser.addOptions({portOption, databaseOption, demoOption, lifetimeOption, refreshLifetimeOption, certOption,
                       keyOption, addUserOption, removeUserOption, setPasswordOption, prefixOption, rotateOption});
#ifdef ZORVEL_SERVICE_TEST_HOOKS
    const QCommandLineOption hooksOption(u"test-hooks"_s,
                                         u"Enable the __test/ routes (failures, token expiry, request log)."_s);
    parser.addOption(hooksOption);
#endif
    // Handles --help, --version and unknown options itself; each of those ends the process before
    // the checks below.
    parser.process(app);

    ServiceOptions options;
    const std::optional<qint64> port = readNumber(parser.value(portOption), 0, 65535);
    if (!port)
        return fail(u"--port needs a number from 0 to 65535, not \"%1\""_s.arg(parser.value(portOption)));
    options.port = static_cast<quint16>(*port);
    options.databasePath = parser.value(databaseOption);
    if (options.databasePath.isEmpty())
        return fail(u"--database needs a path or :memory:"_s);
    // Folders are made only for a file-backed database, from the absolute parent path, so a
    // relative --database works too.
    if (options.databasePath != ":memory:"_L1) {
        QString error;
        if (!ServiceDatabase::createPrivateFolders(QFileInfo(options.databasePath).absolutePath(), &error))
            return fail(error);
    }
    options.demoAccount = parser.isSet(demoOption);
    // The upper bound is ten years, 315360000 seconds, which fits in int, so the cast below keeps
    // the value.
    const std::optional<qint64> lifetime = readNumber(parser.value(lifetimeOption), 1, 10 * 365 * 24 * 3600);
    if (!lifetime)
        return fail(
            u"--token-lifetime needs a positive number of seconds, not \"%1\""_s.arg(parser.value(lifetimeOption)));
    options.tokenLifetimeSeconds = static_cast<int>(*lifetime);
    const std::optional<qint64> refreshLifetime
        = readNumber(parser.value(refreshLifetimeOption), 1, 10 * 365 * 24 * 3600);
    if (!refreshLifetime)
        return fail(u"--refresh-token-lifetime needs a positive number of seconds, not \"%1\""_s.arg(
            parser.value(refreshLifetimeOption)));
    options.refreshTokenLifetimeSeconds = *refreshLifetime;
    options.tlsCertificateFile = parser.value(certOption);
    options.tlsKeyFile = parser.value(keyOption);
    // Cert and key must both be set or both be empty; only one of them set is rejected.
    if (options.tlsCertificateFile.isEmpty() != options.tlsKeyFile.isEmpty())
        return fail(u"--tls-cert and --tls-key go together"_s);
#ifdef ZORVEL_SERVICE_TEST_HOOKS
    options.testHooks = parser.isSet(hooksOption);
#endif
    options.pathPrefix = parser.value(prefixOption);
    options.rotateRefreshTokens = parser.isSet(rotateOption);

    // Anything left without an option name is refused. The message points out that a password
    // cannot be given this way.
    if (!parser.positionalArguments().isEmpty())
        return fail(u"unexpected argument \"%1\" (see --help; a password is never taken from the command line)"_s.arg(
            parser.positionalArguments().first()));

    // The three account commands; find_if picks the first one set, and count_if then rejects any
    // second one.
    const QList<QCommandLineOption> commands {addUserOption, removeUserOption, setPasswordOption};
    const auto command = std::find_if(commands.cbegin(), commands.cend(),
                                      [&](const QCommandLineOption &option) { return parser.isSet(option); });
    if (command != commands.cend()) {
        if (std::count_if(commands.cbegin(), commands.cend(),
                          [&](const QCommandLineOption &option) { return parser.isSet(option); })
            > 1)
            return fail(u"--add-user, --remove-user and --set-password go one at a time"_s);
        const QString email = parser.value(*command);
        // The service is never started in this branch, so an account command does not listen on
        // any port.
        TimeLoggingService service(options);
        QString error;
        // The chosen command is told apart by its option names.
        if (command->names() == removeUserOption.names()) {
            if (!service.removeUser(email, &error))
                return fail(error);
            std::printf("removed %s\n", qUtf8Printable(email));
            return 0;
        }
        // Only removal needs no password; adding and changing both read one first, with the same
        // length and confirmation rules.
        const std::optional<QString> password = readPassword(email, &error);
        if (!password)
            return fail(error);
        const bool adding = command->names() == addUserOption.names();
        if (!(adding ? service.addUser(email, *password, &error) : service.setPassword(email, *password, &error)))
            return fail(error);
        std::printf("%s %s\n", adding ? "added" : "new password for", qUtf8Printable(email));
        return 0;
    }

    // The systemd socket replaces --port: ServiceOptions uses listenDescriptor in place of port
    // when it is set.
    if (const std::optional<int> descriptor = socketFromSystemd())
        options.listenDescriptor = *descriptor;
    TimeLoggingService service(options);
    QString error;
    if (!service.start(&error))
        return fail(error);

    // SIGINT and SIGTERM end the event loop, so that SQLite closes the file cleanly.
    if (::pipe(signalPipe) == 0) {
        // The notifier is parented to the application, so it lives as long as the event loop.
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // The handlers are installed only if the pipe was made; otherwise SIGINT and SIGTERM keep
        // their default action.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    // Printed only after start succeeds, so with --port 0 the line shows the port actually chosen.
    // The flush matters when stdout is a pipe that a script is reading.
    std::printf("listening on %s\n", qUtf8Printable(service.baseUrl()));
    std::fflush(stdout);
    // Returns when quit is called from the signal notifier. Destruction on the way out closes the
    // database.
    return app.exec();
}
