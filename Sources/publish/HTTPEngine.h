// Posts forms to the album server's service pages and reads their answers: every call sends
// one multipart/form-data request and blocks until the reply came or the deadline passed.
// A reply is read from its own bytes, so calls on several threads never see each other's
// answers. Stateless; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

class DataListHandle;

class HTTPEngine
{
public:
    static constexpr const char *kReplyFormat = "com.velnortech.orvo.online.websync.datalist";
    static constexpr int kNoDataList = -1;
    static constexpr int kOtherFormat = -2;
    static constexpr int kDefaultTimeoutMs = 90000;

    // name -> value in order: a local file QUrl gives a file part, another QUrl nothing,
    // anything else a text part of its text (a number gives its decimal text).
    using Parameters = QList<QPair<QString, QVariant>>;

    // Nothing when no reply arrived (the request failed or timed out); the HTTP status is
    // not examined.
    static std::optional<QByteArray> post(const QString &url, const Parameters &parameters);
    static QByteArray generateFormData(const Parameters &parameters, const QByteArray &boundary);
    // Nothing unless the bytes hold a property list that opens as a data list.
    static std::unique_ptr<DataListHandle>
    createDataListWithData(const std::optional<QByteArray> &reply);
    // The reply's Head ErrorCode (0 when missing); kNoDataList, kOtherFormat.
    static int executeWebService(const QString &url, const Parameters &parameters);

    // Tests shorten the deadline; 0 restores the default.
    static void setTimeoutMilliseconds(int milliseconds);
};
