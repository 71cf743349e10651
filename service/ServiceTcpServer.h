// The plain-TCP listener of the reference service: a QTcpServer that puts a request gate on every
// connection before the HTTP parser reads from it.
#pragma once

#include "RequestGate.h"

#include <QTcpServer>

class ServiceTcpServer final : public QTcpServer
{
    Q_OBJECT
public:
    ServiceTcpServer(std::shared_ptr<RequestGate::Policy> policy, QObject *parent)
        : QTcpServer(parent)
        , m_policy(std::move(policy))
    { }

protected:
    void incomingConnection(qintptr handle) override;

private:
    std::shared_ptr<RequestGate::Policy> m_policy;
};
