/*
 * Answers GETSVCSTATE: process detects the service manager, keeps its type in serviceSystemType,
 * runs that manager's state command for the service and turns the exit status into a state, which
 * it emits with code and error.
 */
#include "workers/getsvcstate.h"

#include "workers/servicemanager.h"

GETSVCSTATE_Worker::GETSVCSTATE_Worker(QTcpSocket* socket, const QString& service)
    : QObject(nullptr), socket(socket), service(service)
{
}

void GETSVCSTATE_Worker::process()
{
    error.clear();
    // getServiceState builds its command from serviceSystemType, so detection must run first.
    serviceSystemType = getServiceSystemType();
    const int state = getServiceState(service);
    emit finished(socket, state, code, error);
}

int GETSVCSTATE_Worker::getServiceSystemType()
{
    return detectServiceManager(this, LOG_PLACE("GETSVCSTATE", "workers/getsvcstate"), code, error);
}

int GETSVCSTATE_Worker::getServiceState(QString& service)
{
    int status = 0;
    // A run that fails gives state -1, with code and error as runServiceTool left them.
    if (!runServiceTool(this, serviceStateCommand(serviceSystemType, service),
                        LOG_PLACE("GETSVCSTATE", "workers/getsvcstate"), code, error, status))
        return -1;
    return serviceStateFromStatus(status);
}

void GETSVCSTATE_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
