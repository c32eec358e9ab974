// One blocking HTTP(S) request over libcurl: GET, form POST, multipart POST with files, raw
// body, or a download to a file written whole. Made for job threads; a value used on one
// thread at a time. The requests of the process share their TLS sessions and name look-ups,
// so that a run of posts to one service resumes its first handshake; those of a thread take
// turns on one libcurl handle, each on a connection of its own (one opened ahead has a thread
// of its own). Never logs passwords, tokens or bodies.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

struct RequestGate;

class HttpRequest
{
public:
    struct Response
    {
        int statusCode = 0; // the HTTP status, 0 when no reply came
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // of the last reply, in order
        QString error;                                // empty when the transfer itself worked
        QUrl effectiveUrl;                            // after redirects
        bool cancelled = false;

        // The transfer worked and the status is 2xx.
        bool ok() const { return error.isEmpty() && statusCode >= 200 && statusCode < 300; }
        // The first header of that name (case-insensitive), or empty.
        QByteArray header(const QByteArray &name) const;
    };

    using Fields = QList<QPair<QString, QString>>;

    struct FilePart
    {
        QString field;
        QString path;        // read from this file when data is empty
        QByteArray data;     // or these bytes
        QString fileName;    // sent as the part's file name; the path's name when empty
        QString contentType; // application/octet-stream when empty
    };

    // The most reply-body bytes a request keeps (or writes, for a download) unless told
    // otherwise: enough for any text a service answers with.
    static constexpr qint64 kDefaultMaxBodyBytes = 8LL * 1024 * 1024;

    explicit HttpRequest(const QUrl &url = {});

    void addHeader(const QByteArray &name, const QByteArray &value);
    void setUserAgent(const QByteArray &userAgent);
    void setBasicAuth(const QString &user, const QString &password);
    // Whole-transfer and connect time-outs in milliseconds; 0 means no limit.
    void setTimeout(int msecs);
    void setConnectTimeout(int msecs);
    void setFollowRedirects(bool follow);
    // A reply body past this many bytes, counted after decompression, fails the request and
    // is freed; for a download nothing is written.
    void setMaxBodyBytes(qint64 bytes);
    // Certificates to trust instead of the system's (a server with its own authority).
    // Peers are always verified; there is no switch to turn that off.
    void setCaFile(const QString &path);
    // Polled during the transfer; true aborts it (Response::cancelled is then set).
    void setCancelPredicate(std::function<bool()> predicate);
    // Bytes sent/received so far and their totals (0 when unknown).
    void setProgressHandler(std::function<void(qint64 done, qint64 total)> handler);
    // Called once, on the transfer's thread, when the whole body has gone to the connection
    // and the server is left to answer.
    void setSentHandler(std::function<void()> handler);

    // A request whose connection, TLS handshake and all, is made at once on a thread of its
    // own, and which is sent only by send(). Of a run of requests each waiting on the reply
    // before it, the next opened while the server still works on the last no longer waits on
    // its own handshake. Dropped unsent, it sends nothing. Its handlers and cancel predicate
    // are called on that thread.
    class Ahead
    {
    public:
        Ahead(Ahead &&) noexcept;
        Ahead &operator=(Ahead &&) noexcept;
        ~Ahead();

        // Lets the request go and waits for its reply; once only. A connection the server
        // dropped while the request waited is made again.
        Response send();

    private:
        friend class HttpRequest;
        struct Run;
        explicit Ahead(std::unique_ptr<Run> run);
        std::unique_ptr<Run> run;
    };
    Ahead openAhead() const; // a GET
    Ahead openAheadMultipart(const Fields &fields, const QList<FilePart> &files) const;

    Response get();
    Response postForm(const Fields &fields); // application/x-www-form-urlencoded
    Response postMultipart(const Fields &fields, const QList<FilePart> &files);
    Response postRaw(const QByteArray &body, const QByteArray &contentType);
    Response send(const QByteArray &method, const QByteArray &body, const QByteArray &contentType);
    // GET into a file, written whole or not at all (only for a 2xx reply).
    Response download(const QString &path);

    // "a=1&b=x%20y": names and values percent-encoded.
    static QByteArray encodeForm(const Fields &fields);

private:
    struct Body;
    Ahead openAhead(const QByteArray &method, Body body) const;
    Response perform(const QByteArray &method, const Body &body, const QString &downloadPath,
                     RequestGate *gate = nullptr) const;

    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray userAgent = "OrvoStudio/1.0";
    QString authUser;
    QString authPassword;
    bool hasAuth = false;
    int timeoutMsecs = 60000;
    int connectTimeoutMsecs = 15000;
    bool followRedirects = false;
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;
    QString caFile;
    std::function<bool()> cancelPredicate;
    std::function<void(qint64, qint64)> progressHandler;
    std::function<void()> sentHandler;
};
