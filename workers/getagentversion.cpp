#include "workers/getagentversion.h"

#include "general.h"

GETAGENTVERSION_Worker::GETAGENTVERSION_Worker(QTcpSocket* socket)
    : QObject(nullptr), socket(socket)
{
}

void GETAGENTVERSION_Worker::process()
{
    error.clear();
    emit finished(socket, AgentVersion, code, error);
}
