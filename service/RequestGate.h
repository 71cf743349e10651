// Stands at each connection of the reference service before the HTTP parser reads from it: refuses
// a request at its head (too large, ambiguous framing, a foreign Host), closes idle and half-sent
// connections, caps their number, and keeps each request target exactly as the client wrote it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

class RequestGate final : public QObject
{
    Q_OBJECT
public:
    // What every connection of one service shares.
    struct Policy
    {
        qint64 maxBodyBytes = 1024 * 1024;
        qsizetype maxHeadBytes = 16 * 1024;
        int timeoutMs = 30000; // for a whole request to arrive, and for the next one to begin
        int maxConnections = 64;
        quint16 port = 0; // the port a Host header must name
        QPointer<QObject> parser; // the HTTP server, cut off from a refused connection
        // One log line per refused request: method, path (no query) and status.
        std::function<void(const QByteArray &method, const QByteArray &path, int status)> log;
        int open = 0; // connections now open
    };

    // Must run before anything reads from the socket, so that the gate sees every byte.
    static void attach(QTcpSocket *socket, const std::shared_ptr<Policy> &policy);
    // The raw target ("//oauth/token?grant_type=…") of the oldest request not yet taken.
    static std::optional<QByteArray> takeTarget(QTcpSocket *socket);
    // The answer to the latest request is written: the wait for the next one starts.
    static void answered(QTcpSocket *socket);
    // Answers leave in the order their requests came, also when one of them is worked out later
    // (a pipelining client would pair them up wrongly otherwise): take a place when a request is
    // dispatched, hand its writing in when the answer is ready.
    static quint64 place(QTcpSocket *socket);
    static void deliver(QTcpSocket *socket, quint64 place, const std::function<void()> &write);

    ~RequestGate() override;

private:
    RequestGate(QTcpSocket *socket, std::shared_ptr<Policy> policy);
    static RequestGate *of(QTcpSocket *socket);
    void onReadyRead();
    void consume(QByteArray data);
    bool checkHead(const QByteArray &head);
    void requestComplete();
    void timedOut();
    void refuse(int status, const QString &code, const QString &description, const QByteArray &method = {},
                const QByteArray &target = {});

    QTcpSocket *m_socket;
    std::shared_ptr<Policy> m_policy;
    QTimer m_timer;
    QByteArray m_head; // header bytes of the message being read
    qint64 m_bodyRemaining = 0; // body bytes still to come
    bool m_inRequest = false; // a request has begun and has not yet arrived whole
    bool m_refused = false; // the parser is cut off; what comes in is thrown away
    QQueue<QByteArray> m_targets;
    quint64 m_nextPlace = 0;
    quint64 m_nextToWrite = 0;
    QMap<quint64, std::function<void()>> m_waiting; // answers ready before an earlier one
};
