// The parsers and mappings behind the service, printer, user and software commands, over recorded
// tool output.
#include "fixtures.h"

#include "workers/getprnstate.h"
#include "workers/getprrnlist.h"
#include "workers/getsoftlist.h"
#include "workers/getsvclist.h"
#include "workers/getuserlist.h"
#include "workers/servicemanager.h"
#include "workers/toolrunner.h"

#include <QFile>
#include <QtTest>

#include <climits>

// Registers ToolCommand with the meta-type system, which QTest::addColumn and QFETCH need in order
// to carry it in a data column.
Q_DECLARE_METATYPE(ToolCommand)

namespace {

} // namespace

// Slots come in pairs: the _data slot fills rows, and QtTest runs the matching test slot once per
// row.
class TestServices : public QObject
{
    Q_OBJECT
private slots:
    void parseSysVServiceList_data();
    void parseSysVServiceList();
    void parseSystemdServiceList_data();
    void parseSystemdServiceList();
    void mergedServiceNames_data();
    void mergedServiceNames();
    void commandStringsReachTheShell_data();
    void commandStringsReachTheShell();
    void serviceManagerFromProcessName_data();
    void serviceManagerFromProcessName();
    void serviceStateFromStatus_data();
    void serviceStateFromStatus();
    void serviceCommands_data();
    void serviceCommands();
    void parsePrinterList_data();
    void parsePrinterList();
    void printerStateFromValue_data();
    void printerStateFromValue();
    void printerStateFromOptions_data();
    void printerStateFromOptions();
    void parsePasswdNames_data();
    void parsePasswdNames();
    void parseSoftList_data();
    void parseSoftList();
};

// Names come after the closing bracket, with blanks skipped. A line without a bracket gives its
// first word, and lines that are blank after trimming are dropped.
void TestServices::parseSysVServiceList_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("Debian: leading blank, status in brackets, two blanks before the name")
        << fixture(QStringLiteral("getsvclist/debian-status-all-plus-minus.txt"))
        << QStringList{"apache-htcacheclean", "apache2", "apparmor", "console-setup.sh", "cron", "dbus", "exim4",
                       "fail2ban", "hwclock.sh", "keyboard-setup.sh", "kmod", "networking", "procps", "psad",
                       "rsync", "rsyslog", "ssh", "sudo", "udev", "ufw"};
    // Any status inside the brackets is accepted.
    QTest::newRow("unknown status") << QStringLiteral(" [ ? ]  hwclock.sh\n") << QStringList{"hwclock.sh"};
    QTest::newRow("older sentences: the first word is the name")
        << QStringLiteral("crond (pid  535) is running...\nsshd is stopped\nnetconsole module not loaded\n")
        << QStringList{"crond", "sshd", "netconsole"};
    QTest::newRow("a stray line's first word is taken as it stands")
        << QStringLiteral("rndc: neither /etc/rndc.conf nor /etc/rndc.key was found\n") << QStringList{"rndc:"};
    // A line is kept even when nothing follows the bracket, so it gives an empty name instead of
    // being dropped.
    QTest::newRow("bracket closing on nothing gives an empty name") << QStringLiteral(" [ + ]\n[ - ]   \n")
                                                                    << QStringList{"", ""};
    // Without a closing bracket the trimmed line stands as the name, blanks included.
    QTest::newRow("bracket never closed: the whole line") << QStringLiteral("[ + cron\n") << QStringList{"[ + cron"};
    // Carriage returns are stripped with the other blanks, and the blank lines give nothing.
    QTest::newRow("blank lines and carriage returns")
        << QStringLiteral(" [ + ]  cron\r\n   \n\n [ - ]  ssh\r\n") << QStringList{"cron", "ssh"};
    // No output gives no names, not one empty name.
    QTest::newRow("no output") << QString() << QStringList();
}

void TestServices::parseSysVServiceList()
{
    QFETCH(QString, output);
    QFETCH(QStringList, names);
    // The leading :: calls the free parser; without it the name would find this slot, which has
    // the same name.
    QCOMPARE(::parseSysVServiceList(output), names);
}

void TestServices::parseSystemdServiceList_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("names");

    // Leading blanks and the marker column are skipped, the first word is the unit, and its
    // ".service" is removed. The descriptions after it are ignored.
    QTest::newRow("blank marker column, UTF-8 descriptions")
        << fixture(QStringLiteral("getsvclist/no-legend-type-service-FILTERED-running-utf8-descriptions.txt"))
        << QStringList{"cloudflared",
                       "cod-confirm-relay",
                       "cod-confirm",
                       "exotic-420-budz-medusa",
                       "exotic-420-budz",
                       "glitch-ads-bot",
                       "glitch-brain-mcp",
                       "glitch-signal",
                       "grow-dashboard",
                       "hydrogen-demo",
                       "mesh-pilot-mcp",
                       "mesh-pilot-shopify-embed",
                       "mesh-pilot-web-next",
                       "retell-vercel-bridge",
                       "shopify-app"};
    QTest::newRow("failed unit behind the marker keeps its name")
        << fixture(QStringLiteral("getsvclist/failed-unit-line-bullet-no-legend.txt"))
        << QStringList{"mesh-pilot-docs-autosync"};
    // The parser sees what grep let through; here it is given the rows grep would drop as well.
    const QStringList allUnits{"apparmor",       "cron", "mesh-pilot-docs-autosync", "NetworkManager",
                               "plymouth-start", "ssh",  "systemd-journald"};
    QTest::newRow("markers and trailing blanks")
        << fixture(QStringLiteral("getsvclist/hand-made-list-units-all-markers-padding.txt")) << allUnits;
    QTest::newRow("asterisk markers without a UTF-8 locale")
        << fixture(QStringLiteral("getsvclist/hand-made-list-units-all-ascii-markers.txt")) << allUnits;
    // Only a trailing ".service" goes, once and only in lower case: "a.service.service" keeps one
    // suffix, "LEGACY.SERVICE" keeps its own, and other unit types keep theirs.
    QTest::newRow("only the .service suffix goes, case-sensitively")
        << QStringLiteral("  dbus.socket loaded active running D-Bus\n  LEGACY.SERVICE loaded active running X\n"
                          "  a.service.service loaded active running Y\n")
        << QStringList{"dbus.socket", "LEGACY.SERVICE", "a.service"};
    // A marker alone on a line and blank lines give no name.
    QTest::newRow("a marker with nothing after it, blank lines")
        << QStringLiteral("●\n   \n* \n  cron.service loaded active running cron\n") << QStringList{"cron"};
    // A marker counts only when a blank separates it from the unit.
    QTest::newRow("marker glued to the name is part of the name")
        << QStringLiteral("●cron.service loaded failed failed cron\n") << QStringList{"●cron"};
    QTest::newRow("no output") << QString() << QStringList();
}

void TestServices::parseSystemdServiceList()
{
    QFETCH(QString, output);
    QFETCH(QStringList, names);
    QCOMPARE(::parseSystemdServiceList(output), names);
}

void TestServices::mergedServiceNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("merged");

    // Duplicates go and the rest is sorted.
    QTest::newRow("a name from both tools once, sorted")
        << QStringList{"ssh", "cron", "dbus", "cron", "ssh", "udev"} << QStringList{"cron", "dbus", "ssh", "udev"};
    // Order is by character code, so capitals come before lower-case letters: "N" and "Z" sort
    // before "a".
    QTest::newRow("upper case before lower case")
        << QStringList{"ssh", "NetworkManager", "apache2", "Zebra"}
        << QStringList{"NetworkManager", "Zebra", "apache2", "ssh"};
    // Comparison is case-sensitive, both for removing duplicates and for ordering.
    QTest::newRow("names differing in case are different names")
        << QStringList{"cron", "Cron"} << QStringList{"Cron", "cron"};
    // The empty name sorts before every other name.
    QTest::newRow("an empty name comes first") << QStringList{"cron", "", "acpid"}
                                               << QStringList{"", "acpid", "cron"};
    QTest::newRow("nothing") << QStringList() << QStringList();
}

void TestServices::mergedServiceNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, merged);
    QCOMPARE(::mergedServiceNames(names), merged);
}

void TestServices::commandStringsReachTheShell_data()
{
    QTest::addColumn<ToolCommand>("command");
    QTest::addColumn<QStringList>("commandLine");

    // The inner quotes around not-found only group words: the shell gets the pipeline without them.
    QTest::newRow("systemd service list")
        << ToolCommand::commandString(SystemdServiceListCommand)
        << QStringList{"/bin/sh", "-c", "systemctl list-units --type=service --all --no-legend | grep -v not-found"};
    // commandString and shell both wrap the text as "/bin/sh -c <text>", with the whole pipeline
    // as one argument.
    QTest::newRow("printer list") << ToolCommand::commandString(PrinterListCommand)
                                  << QStringList{"/bin/sh", "-c", "lpstat -p | awk '{print $2}'"};
    // The "\n" in the C++ literal is a real line feed inside the single quotes, so the shell hands
    // rpm a query format that ends each summary with one.
    QTest::newRow("software list, a real line feed inside the query format")
        << ToolCommand::shell(SoftwareListQuery) << QStringList{"/bin/sh", "-c", "rpm -qa --qf '%{summary}\n'"};
}

void TestServices::commandStringsReachTheShell()
{
    QFETCH(ToolCommand, command);
    QFETCH(QStringList, commandLine);
    // commandLine gives the program followed by its arguments.
    QCOMPARE(command.commandLine(), commandLine);
}

void TestServices::serviceManagerFromProcessName_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("manager");

    // "systemd" anywhere in the first process's name, matched case-sensitively, selects systemd.
    QTest::newRow("systemd") << QStringLiteral("systemd\n") << int(SystemdManager);
    QTest::newRow("systemd anywhere in the name") << QStringLiteral("/usr/lib/systemd/systemd\n")
                                                  << int(SystemdManager);
    QTest::newRow("init") << QStringLiteral("init\n") << int(SysVManager);
    // Anything else, including no output at all, selects the SysV style.
    QTest::newRow("a container's first process") << QStringLiteral("process_api\n") << int(SysVManager);
    QTest::newRow("case matters") << QStringLiteral("Systemd\n") << int(SysVManager);
    QTest::newRow("nothing printed") << QString() << int(SysVManager);
}

void TestServices::serviceManagerFromProcessName()
{
    QFETCH(QString, output);
    QFETCH(int, manager);
    QCOMPARE(::serviceManagerFromProcessName(output), manager);
}

// These are the exit codes of an LSB init script's status action. 0 maps to state 4, 1 to 4 map to
// state 1, and any other status passes through unchanged.
void TestServices::serviceStateFromStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");

    QTest::newRow("0: running") << 0 << 4;
    QTest::newRow("1: dead, PID file left") << 1 << 1;
    QTest::newRow("2: dead, lock file left") << 2 << 1;
    QTest::newRow("3: not running") << 3 << 1;
    QTest::newRow("4: unknown service") << 4 << 1;
    QTest::newRow("5: passed on") << 5 << 5;
    QTest::newRow("255: passed on") << 255 << 255;
}

void TestServices::serviceStateFromStatus()
{
    QFETCH(int, status);
    QFETCH(int, state);
    QCOMPARE(::serviceStateFromStatus(status), state);
}

// Manager 0 is systemd and 1 is the SysV style. systemctl takes the verb before the name, and
// service takes it after.
void TestServices::serviceCommands_data()
{
    QTest::addColumn<int>("manager");
    QTest::addColumn<int>("operation");  // -1: the state query
    QTest::addColumn<QStringList>("commandLine");

    QTest::newRow("systemd state") << 0 << -1 << QStringList{"systemctl", "is-active", "sshd"};
    QTest::newRow("SysV-style state") << 1 << -1 << QStringList{"service", "sshd", "status"};
    QTest::newRow("systemd, 1: stop") << 0 << 1 << QStringList{"systemctl", "stop", "sshd"};
    QTest::newRow("systemd, 2: restart") << 0 << 2 << QStringList{"systemctl", "restart", "sshd"};
    QTest::newRow("systemd, 0: start") << 0 << 0 << QStringList{"systemctl", "start", "sshd"};
    QTest::newRow("SysV-style, 1: stop") << 1 << 1 << QStringList{"service", "sshd", "stop"};
    QTest::newRow("SysV-style, 2: restart") << 1 << 2 << QStringList{"service", "sshd", "restart"};
    // For the SysV style an operation other than 1 and 2, such as 7, starts the service, as 0 does
    // for systemd.
    QTest::newRow("SysV-style, 7: start") << 1 << 7 << QStringList{"service", "sshd", "start"};
    // Manager values outside 0 and 1, here -1 and 2, give a command line of one empty string
    // instead of a command.
    QTest::newRow("ps failed: no state query") << -1 << -1 << QStringList{""};
    QTest::newRow("ps exited 2: no operation") << 2 << 1 << QStringList{""};
}

void TestServices::serviceCommands()
{
    QFETCH(int, manager);
    QFETCH(int, operation);
    QFETCH(QStringList, commandLine);
    const QString name = QStringLiteral("sshd");
    // A negative operation selects the state query, so the cast to uint is applied only to values
    // of 0 or more.
    const ToolCommand command = operation < 0 ? serviceStateCommand(manager, name)
                                              : serviceOperationCommand(manager, name, uint(operation));
    QCOMPARE(command.commandLine(), commandLine);
}

void TestServices::parsePrinterList_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("printers");

    // One name per line, kept in output order.
    QTest::newRow("one queue name a line")
        << QStringLiteral("Epson-Stylus-Photo-R2400\nHP-Deskjet-9600\nHP-Officejet-Pro-8500-A909g\n")
        << QStringList{"Epson-Stylus-Photo-R2400", "HP-Deskjet-9600", "HP-Officejet-Pro-8500-A909g"};
    QTest::newRow("UTF-8 names, output order, repeats kept")
        << QStringLiteral("Бухгалтерия\nBüro-Laser\nBüro-Laser\n")
        << QStringList{"Бухгалтерия", "Büro-Laser", "Büro-Laser"};
    // Each line is trimmed, carriage return included. A blank line between names stays as an empty
    // name, while the blank lines at the end add none.
    QTest::newRow("blanks trimmed; a blank line is an empty name")
        << QStringLiteral("  HP_Shop_Printer \r\n \nMikeDesktop\n\n")
        << QStringList{"HP_Shop_Printer", "", "MikeDesktop"};
    QTest::newRow("no printers") << QString() << QStringList();
}

void TestServices::parsePrinterList()
{
    QFETCH(QString, output);
    QFETCH(QStringList, printers);
    QCOMPARE(::parsePrinterList(output), printers);
}

// Values 3, 4 and 5 map to 3, 4 and 6. Every other value, the int extremes included, maps to 1.
void TestServices::printerStateFromValue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("state");

    QTest::newRow("3 idle") << 3 << 3;
    QTest::newRow("4 printing") << 4 << 4;
    QTest::newRow("5 stopped") << 5 << 6;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("6") << 6 << 1;
    QTest::newRow("7") << 7 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("-1") << -1 << 1;
    QTest::newRow("lowest int") << INT_MIN << 1;
    QTest::newRow("highest int") << INT_MAX << 1;
}

void TestServices::printerStateFromValue()
{
    QFETCH(int, value);
    QFETCH(int, state);
    QCOMPARE(::printerStateFromValue(value), state);
}

// The option line splits at blanks that are neither inside single quotes nor escaped by a
// backslash. Only the key exactly "printer-state" counts, and its value maps as in
// printerStateFromValue's rows, with an unreadable or missing value giving 1.
void TestServices::printerStateFromOptions_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("state");

    QTest::newRow("quoted values with blanks, state 3")
        << fixture(QStringLiteral("getprnstate/de-cups-pdf-MeinPDFDrucker-p.txt")) << 3;
    QTest::newRow("escaped blanks inside quotes, a key without value, state 3")
        << fixture(QStringLiteral("getprnstate/hp-deskjet-3700-dnssd-marker-levels-escaped-spaces.txt")) << 3;
    QTest::newRow("state 5 among other options") << QStringLiteral("copies=1 printer-state=5 printer-type=8\n") << 6;
    QTest::newRow("state 4 first in the line") << QStringLiteral("printer-state=4 copies=1\n") << 4;
    QTest::newRow("state 7") << QStringLiteral("copies=1 printer-state=7 printer-type=8\n") << 1;
    // The options end with a line feed: the last value is as good as any other.
    QTest::newRow("state last in the line") << QStringLiteral("copies=1 printer-state=5\n") << 6;
    QTest::newRow("state last, no line feed") << QStringLiteral("copies=1 printer-state=4") << 4;
    // Inside quotes a blank does not split, so the "printer-state=5" there is part of the
    // printer-info value.
    QTest::newRow("the key inside a quoted value is no option")
        << QStringLiteral("printer-info='Lab printer-state=5 spare' printer-state=4 printer-type=8\n") << 4;
    // The escaped blank keeps "printer-state=5" inside the printer-info value, so the later option
    // with 3 is the one read.
    QTest::newRow("the key inside an escaped value is no option")
        << QStringLiteral("printer-info=Lab\\ printer-state=5 printer-state=3 printer-type=8\n") << 3;
    // The key must match whole: a key that merely ends in "printer-state" is another option.
    QTest::newRow("a longer key ending the same is another option")
        << QStringLiteral("old-printer-state=5 printer-state=4\n") << 4;
    // The quotes around the value are removed before it is read as a number.
    QTest::newRow("quoted value") << QStringLiteral("printer-state='5' copies=1\n") << 6;
    QTest::newRow("value is no number") << QStringLiteral("printer-state=idle copies=1\n") << 1;
    QTest::newRow("empty value") << QStringLiteral("printer-state= copies=1\n") << 1;
    // A key without "=" has no value and gives 1.
    QTest::newRow("key without value") << QStringLiteral("copies=1 printer-state printer-type=8\n") << 1;
    QTest::newRow("no printer-state") << QStringLiteral("copies=1 printer-state-reasons=none\n") << 1;
    QTest::newRow("nothing printed") << QStringLiteral("\n") << 1;
    // A quote that is opened and never closed keeps the rest of the line inside one value, so no
    // printer-state option is left to find.
    QTest::newRow("unterminated quote swallows the rest")
        << QStringLiteral("printer-info='Lab printer-state=5 printer-type=8\n") << 1;
}

void TestServices::printerStateFromOptions()
{
    QFETCH(QString, output);
    QFETCH(int, state);
    QCOMPARE(::printerStateFromOptions(output), state);
}

// The name is the first field before a colon. A duplicate keeps only the place where it came
// first.
void TestServices::parsePasswdNames_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("root") << fixture(QStringLiteral("getuserlist/getent-passwd-root.txt")) << QStringList{"root"};
    QTest::newRow("system accounts listed like any other")
        << QStringLiteral("root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                          "alice:x:1000:1000:Alice,,,:/home/alice:/bin/bash\n")
        << QStringList{"root", "daemon", "alice"};
    // "alice" appears twice with different details, and the second line adds nothing.
    QTest::newRow("a name from two sources once, where it came first")
        << QStringLiteral("alice:x:1000:1000::/home/alice:/bin/bash\nbob:x:1001:1001::/home/bob:/bin/sh\n"
                          "alice:*:5000:5000:Alice (directory):/home/alice:/bin/bash\n")
        << QStringList{"alice", "bob"};
    // The name is taken as it stands, with "$", UTF-8 letters, dots or a blank inside it.
    QTest::newRow("odd names: machine account, UTF-8, dots, a blank inside")
        << QStringLiteral("WS01$:x:2001:515::/nonexistent:/usr/sbin/nologin\n"
                          "józef.kowalski:x:2002:100::/home/jk:/bin/bash\n"
                          "ad user:x:2003:100::/home/ad:/bin/bash\n")
        << QStringList{"WS01$", "józef.kowalski", "ad user"};
    // A line that starts with a colon gives an empty name, which is kept.
    QTest::newRow("line starting with a colon gives an empty name")
        << QStringLiteral(":x:0:0::/:/bin/sh\nroot:x:0:0:root:/root:/bin/bash\n") << QStringList{"", "root"};
    // Lines are trimmed, carriage return included. A line without a colon is the name as a whole,
    // and blank lines are dropped.
    QTest::newRow("surrounding blanks trimmed, a line without colons is the name")
        << QStringLiteral("  carol:x:1002:1002::/home/carol:/bin/bash\r\nnis-leftover\n\n   \n")
        << QStringList{"carol", "nis-leftover"};
    QTest::newRow("nothing") << QString() << QStringList();
}

void TestServices::parsePasswdNames()
{
    QFETCH(QString, output);
    QFETCH(QStringList, names);
    QCOMPARE(::parsePasswdNames(output), names);
}

// Unlike the printer and user parsers, summaries are not trimmed and duplicates are kept; only
// empty lines go.
void TestServices::parseSoftList_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("summaries");

    QTest::newRow("same summary twice, in query order")
        << QStringLiteral("The GNU Bourne Again shell\nShared libraries\nShared libraries\n")
        << QStringList{"The GNU Bourne Again shell", "Shared libraries", "Shared libraries"};
    QTest::newRow("leading and trailing blanks kept, empty lines dropped")
        << QStringLiteral("  Indented summary \n\nUTF-8 — summary\n")
        << QStringList{"  Indented summary ", "UTF-8 — summary"};
    QTest::newRow("nothing installed") << QString() << QStringList();
}

void TestServices::parseSoftList()
{
    QFETCH(QString, output);
    QFETCH(QStringList, summaries);
    QCOMPARE(::parseSoftList(output), summaries);
}

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
