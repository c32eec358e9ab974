// Previews of exported pages, served over HTTP on 127.0.0.1 only: browsers refuse the
// scripts of a page opened as a file the reading of its sibling files. Each published folder
// gets a random path token; only GET is answered, and only for files that lie inside that
// folder (no "..", no link leading out): anything else is 404. The application's server is
// made on first use and kept until quit. Main thread only (the sockets run on its loop).
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

class PreviewServer : public QObject
{
    Q_OBJECT
public:
    explicit PreviewServer(QObject *parent = nullptr);
    ~PreviewServer() override;

    // The application's server.
    static PreviewServer &shared();

    // Listens on a random port of 127.0.0.1 (once); false when it cannot.
    bool listen();
    quint16 port() const;

    // The URL of file (a path relative to folder) with folder served under a token of its
    // own; an empty URL when the server cannot listen or folder does not exist.
    QUrl publish(const QString &folder, const QString &file = QStringLiteral("index.html"));
    // The URL of the first of files under a token of its own that serves only those files (by
    // their file names) and the folders named, each under its key as the first path segment
    // ("ruffle/ruffle.js"); empty when the server cannot listen or a file or folder is missing.
    QUrl publishFiles(const QStringList &files, const QHash<QString, QString> &folders = {});

private:
    void accept();
    void answer(QTcpSocket *socket, const QByteArray &request);
    QString resolve(const QString &token, const QString &relative) const;
    QUrl urlOf(const QString &token, const QString &file) const;

    struct Published
    {
        QString folder;                 // canonical; everything inside it is served
        QHash<QString, QString> files;  // or only these: file name -> canonical path
        QHash<QString, QString> mounts; // and these folders: first segment -> canonical folder
    };
    QTcpServer *server;
    QHash<QString, Published> published; // token -> what it serves
};
