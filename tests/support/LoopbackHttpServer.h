// A small HTTP/1.1 server on 127.0.0.1 for tests of code that makes blocking requests: it
// answers on its own thread, one connection at a time, with the reply a handler gives, and
// records every request. Started by the constructor, stopped by the destructor.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class LoopbackHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
        bool silent = false;                          // read the request, then never answer
        QList<QPair<QByteArray, QByteArray>> headers; // sent besides the type and length
    };
    using Handler = std::function<Reply(const Request &)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    quint16 port() const { return boundPort; }
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    QList<Request> requests() const;

private:
    void serve();
    void answer(int connection);

    Handler handler;
    int listener = -1;
    quint16 boundPort = 0;
    std::atomic<bool> stopping{false};
    mutable QMutex mutex;
    QList<Request> received;
    std::thread thread;
};
