// Pure pieces of the console protocol: the settings password form, request splitting with the
// CHKPASS prefix, the password gate, the IP filter comparison and reply framing.
#include "general.h"
#include "tcpserver.h"

#include <QHostAddress>
#include <QtTest>

class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void passwordCodec_data();
    void passwordCodec();
    void codecRoundTripsLatin1();
    void splitRequest_data();
    void splitRequest();
    void passwordGate_data();
    void passwordGate();
    void ipFilter_data();
    void ipFilter();
    void replyFrames();
    void requestFields();
    void requestLogMasksPasswords_data();
    void requestLogMasksPasswords();
};

void TestProtocol::passwordCodec_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("decoded");  // what decode(stored) gives back

    QTest::newRow("worked example") << "abc" << "87#84#85#" << "abc";
    QTest::newRow("empty password") << "" << "" << "";
    QTest::newRow("character above U+00FF stored as 54") << QString(QChar(0x0416)) << "54#" << QString(QChar(0));
    QTest::newRow("Latin-1 character") << QString(QChar(0xE9)) << "223#" << QString(QChar(0xE9));
}

void TestProtocol::passwordCodec()
{
    QFETCH(QString, clear);
    QFETCH(QString, stored);
    QFETCH(QString, decoded);
    QCOMPARE(encode(clear), stored);
    QCOMPARE(decode(stored), decoded);
}

void TestProtocol::codecRoundTripsLatin1()
{
    QString all;
    for (ushort c = 0; c <= 0xFF; ++c)
        all += QChar(c);
    QCOMPARE(decode(encode(all)), all);

    // Stored texts that were not written by encode still decode.
    QCOMPARE(decode(QStringLiteral("#")), QString());
    QCOMPARE(decode(QStringLiteral("87##84")), QStringLiteral("ab"));
    QCOMPARE(decode(QStringLiteral(" 87#84# ")), QStringLiteral("ab"));
    QCOMPARE(decode(QStringLiteral("abc")), QStringLiteral("6"));
    QCOMPARE(decode(QStringLiteral("343#")), QString(QChar((343 ^ 0x36) & 0xFF)));
}

void TestProtocol::splitRequest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("fields");  // empty: dropped as malformed
    QTest::addColumn<bool>("chkPassGiven");
    QTest::addColumn<QString>("password");

    QTest::newRow("command alone is one field") << QByteArray("GETMEM") << QStringList() << false << "";
    QTest::newRow("empty argument is a field") << QByteArray("GETMEM#") << QStringList{"GETMEM", ""} << false << "";
    QTest::newRow("empty fields kept") << QByteArray("A##B#") << QStringList{"A", "", "B", ""} << false << "";
    QTest::newRow("password prefix taken off")
        << QByteArray("CHKPASS#secret#GETMEM#1") << QStringList{"GETMEM", "1"} << true << "secret";
    QTest::newRow("empty password") << QByteArray("CHKPASS##GETMEM#1") << QStringList{"GETMEM", "1"} << true << "";
    QTest::newRow("prefix and password only") << QByteArray("CHKPASS#secret") << QStringList() << true << "secret";
    QTest::newRow("prefix and a lone word") << QByteArray("CHKPASS#secret#GETVER") << QStringList() << true
                                            << "secret";
    QTest::newRow("prefix word is case-sensitive")
        << QByteArray("chkpass#x#GETVER#") << QStringList{"chkpass", "x", "GETVER", ""} << false << "";
    QTest::newRow("cut at the first NUL") << QByteArray("GETMEM#1\0#2#3", 13) << QStringList{"GETMEM", "1"} << false
                                          << "";
    QTest::newRow("two requests in one read stay one")
        << QByteArray("GETMEM#1GETCPUUSAGE#") << QStringList{"GETMEM", "1GETCPUUSAGE", ""} << false << "";
    QTest::newRow("line end stays in the last field")
        << QByteArray("GETMEM#0\r\n") << QStringList{"GETMEM", "0\r\n"} << false << "";
    QTest::newRow("UTF-8 field") << QByteArray("GETDSPACE#/dev/диск") << QStringList{"GETDSPACE", "/dev/диск"}
                                 << false << "";
}

void TestProtocol::splitRequest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, fields);
    QFETCH(bool, chkPassGiven);
    QFETCH(QString, password);

    const ParsedRequest request = parseRequest(bytes);
    QCOMPARE(request.fields, fields);
    QCOMPARE(request.isWellFormed(), !fields.isEmpty());
    QCOMPARE(request.chkPassGiven, chkPassGiven);
    QCOMPARE(request.chkPassword, password);
}

void TestProtocol::passwordGate_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("usePasswd");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("admitted");

    QTest::newRow("protection off, no prefix") << QByteArray("GETVER#") << false << "pw" << true;
    QTest::newRow("protection off, wrong password") << QByteArray("CHKPASS#x#GETVER#") << false << "pw" << true;
    QTest::newRow("right password") << QByteArray("CHKPASS#pw#GETVER#") << true << "pw" << true;
    QTest::newRow("wrong password") << QByteArray("CHKPASS#Pw#GETVER#") << true << "pw" << false;
    QTest::newRow("empty password given") << QByteArray("CHKPASS##GETVER#") << true << "pw" << false;
    QTest::newRow("empty password stored") << QByteArray("CHKPASS##GETVER#") << true << "" << false;
    QTest::newRow("no prefix while protected") << QByteArray("GETVER#") << true << "pw" << false;
}

void TestProtocol::passwordGate()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, usePasswd);
    QFETCH(QString, stored);
    QFETCH(bool, admitted);
    QCOMPARE(passwordAdmits(parseRequest(bytes), usePasswd, stored), admitted);
}

void TestProtocol::ipFilter_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("listed") << "10.0.0.2" << "10.0.0.1$#10.0.0.2" << true;
    QTest::newRow("not listed") << "10.0.0.3" << "10.0.0.1$#10.0.0.2" << false;
    QTest::newRow("empty list") << "10.0.0.1" << "" << false;
    QTest::newRow("IPv4-mapped peer compares dotted") << "::ffff:127.0.0.5" << "127.0.0.5" << true;
    QTest::newRow("true IPv6 peer is 0.0.0.0") << "::1" << "127.0.0.1" << false;
    QTest::newRow("parts are not trimmed") << "10.0.0.1" << " 10.0.0.1" << false;
    QTest::newRow("empty parts dropped") << "10.0.0.1" << "$#$#10.0.0.1$#" << true;
}

void TestProtocol::ipFilter()
{
    QFETCH(QString, peer);
    QFETCH(QString, list);
    QFETCH(bool, allowed);
    QCOMPARE(addressInList(filterAddressText(QHostAddress(peer)), list), allowed);
}

void TestProtocol::replyFrames()
{
    QCOMPARE(resultReply(0, QString(), QStringLiteral("75")), QStringLiteral("AgentReply$#0$#75$#"));
    QCOMPARE(resultReply(0, QString(), QString()), QStringLiteral("AgentReply$#0$#$#"));
    QCOMPARE(resultReply(2, QStringLiteral("Process completed with error: 2"), QStringLiteral("75")),
             QStringLiteral("AgentError$#Process completed with error: 2"));
    QCOMPARE(resultReply(1, QString(), QString()), QStringLiteral("AgentError$#"));
    QCOMPARE(replyFrame({QStringLiteral("9"), QStringLiteral("/tmp/a$%12")}), QStringLiteral("AgentReply$#9$#/tmp/a$%12$#"));
    QCOMPARE(replyFrame({QStringLiteral("-1")}), QStringLiteral("AgentReply$#-1$#"));
}

void TestProtocol::requestFields()
{
    QCOMPARE(requestFlag(QStringLiteral("-1"), false), true);
    QCOMPARE(requestFlag(QStringLiteral("1"), true), false);
    QCOMPARE(requestFlag(QStringLiteral("true"), true), true);  // not a number: the default
    QCOMPARE(requestFlag(QStringLiteral("-1\r\n"), false), true);
    QCOMPARE(requestUInt(QStringLiteral("x"), 1), 1u);
    QCOMPARE(requestUInt(QStringLiteral("9"), 1), 9u);
    QCOMPARE(requestLongLong(QStringLiteral("-5"), 0), -5);
}

void TestProtocol::requestLogMasksPasswords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");

    QTest::newRow("plain request") << QByteArray("GETMEM#1") << "GETMEM#1";
    QTest::newRow("CHKPASS password") << QByteArray("CHKPASS#pw#GETMEM#1") << "CHKPASS#***#GETMEM#1";
    QTest::newRow("empty CHKPASS password") << QByteArray("CHKPASS##GETMEM#1") << "CHKPASS##GETMEM#1";
    QTest::newRow("SENDSETS password") << QByteArray("SENDSETS#-1#new#0#10.0.0.1#0") << "SENDSETS#-1#***#0#10.0.0.1#0";
    QTest::newRow("both") << QByteArray("CHKPASS#old#SENDSETS#-1#new#0##0") << "CHKPASS#***#SENDSETS#-1#***#0##0";
    QTest::newRow("whole text past a NUL") << QByteArray("GETVER#\0tail", 12) << QStringLiteral("GETVER#") + QChar(0) + "tail";
}

void TestProtocol::requestLogMasksPasswords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    QCOMPARE(requestLogText(bytes), logged);
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
