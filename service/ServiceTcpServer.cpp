/*
 * Wraps each accepted descriptor in a socket, attaches the shared request gate, then queues it for
 * the HTTP parser.
 */
#include "ServiceTcpServer.h"

#include <QTcpSocket>

void ServiceTcpServer::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    RequestGate::attach(socket, m_policy);
    addPendingConnection(socket);
}
