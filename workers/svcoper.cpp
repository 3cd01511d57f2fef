#include "workers/svcoper.h"

#include "workers/servicemanager.h"

SVCOPER_Worker::SVCOPER_Worker(QTcpSocket* socket, const QString& service, unsigned int operation)
    : QObject(nullptr), socket(socket), service(service), operation(operation)
{
}

void SVCOPER_Worker::process()
{
    error.clear();
    serviceSystemType = getServiceSystemType();
    const int result = operateService(service, operation);
    emit finished(socket, result, code, error);
}

int SVCOPER_Worker::getServiceSystemType()
{
    return detectServiceManager(this, LOG_PLACE("SVCOPER", "workers/svcoper"), code, error);
}

int SVCOPER_Worker::operateService(QString& service, unsigned int operation)
{
    // A tool that ran reports success with its own exit status: a start that failed is still an
    // answer the console shows, not an error of the agent.
    int status = 0;
    if (!runServiceTool(this, serviceOperationCommand(serviceSystemType, service, operation),
                        LOG_PLACE("SVCOPER", "workers/svcoper"), code, error, status))
        return -1;
    return status;
}

void SVCOPER_Worker::finishedProcess(int exitCode, QProcess::ExitStatus)
{
    code = exitCode;
}
