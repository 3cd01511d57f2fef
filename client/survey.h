// The host survey of hostalyx-query: which commands work on an agent's host, and why the others do
// not. Every read-only command is asked once, with arguments that change nothing; commands about one
// object (a disk, a drive, a sensor, a service, a printer) ask about the first one that the listing
// command before them returned. Nothing here touches the network: the client does the exchanges.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What later requests ask about, learned from earlier replies; empty when nothing was listed.
struct SurveyFindings
{
    QString disk;
    QString drive;
    QString smartAttribute;
    QString sensor;
    QString ipmiSensor;
    QString service;
    QString printer;
};

enum class SurveyStatus { Answered, Error, NoReply };

struct SurveyResult
{
    QString command;
    QString request;  // as sent, without the password prefix
    SurveyStatus status = SurveyStatus::NoReply;
    qint64 elapsedMs = 0;
    QString reply;   // the reply line; null when none came
    QString detail;  // a short form of the reply, the agent's error text, or why no reply came
};

// The command words of the survey, in the order they are sent. The actions (SVCOPER, RUNAPP,
// RUNSCRIPT, TURNOFF) and SENDSETS are never among them.
QStringList surveyCommands();
// The request for one command, arguments filled from what the earlier replies listed.
QString surveyRequest(const QString& command, const SurveyFindings& found);
// Takes from a reply what later requests ask about (the first disk, drive, sensor, ...).
void learnFromReply(const QString& command, const QString& reply, SurveyFindings& found);

// The result of one exchange: `reply` is the line received (null when none), `failure` why none came.
SurveyResult surveyResult(const QString& command, const QString& request, const QString& reply,
                          const QString& failure, qint64 elapsedMs);
// The fields of a reply after its header, with "$%" lists shortened: "0 | 3 items: a, b, ...".
QString shortReply(const QString& reply);
// The agent's error text, with the server's own refusals spelt out.
QString errorDetail(const QString& reply);
QString statusText(SurveyStatus status);

// True when the agent served a request that carried no password: no password was given and some
// reply is not one of the server's refusals.
bool servedWithoutPassword(const QList<SurveyResult>& results, bool passwordGiven);
QString passwordWarning(quint16 port);

// The table: command, result, time, detail; one row per command, a heading line first.
QString surveyTable(const QList<SurveyResult>& results);
// The same as a JSON document.
QByteArray surveyJson(const QString& agent, bool passwordGiven, const QList<SurveyResult>& results,
                      const QStringList& warnings);
