#pragma once

#include "service/Map.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The one road from the application to the local service.
//
// request() puts the stored access token into the caller's map, posts the map
// as multipart/form-data to serviceBaseUrl + "/api_v1" and gives back the reply
// as JSON text. A transport failure never throws: it comes back as a reply with
// "code" 101. When the service configuration is still empty (and the call is
// not "api.init"), or the reply holds the re-initialisation marker
// "\"code\":17,", the client runs "api.init", keeps its "config" and sends the
// call again.
//
// Re-initialisation has no bound of its own: a service that keeps asking for
// it keeps the call going, one real request after the other (never a busy
// loop). An "api.init" reply whose "config" is missing or not a map leaves the
// configuration as it was; the call is resent all the same.
class LocalServiceClient : public QObject
{
    Q_OBJECT
public:
    static LocalServiceClient &instance();

    // Sets map["access_token"] from the preference store (when one is stored)
    // and sends the map. The map is read before the first suspension only.
    QCoro::Task<QString> request(Map &map);

    // The multipart body of a map and its content type (exposed for tests and benchmarks).
    struct Encoded
    {
        QByteArray contentType;
        QByteArray body;
    };
    static Encoded encode(const Map &map, const QByteArray &boundary);
    // The form fields of a map in order: (name, text) for plain values,
    // (name, FilePart) for files.
    static QList<std::pair<QString, QVariant>> formFields(const Map &map);
    // A random boundary that occurs in none of the fields' names, values or contents.
    static QByteArray chooseBoundary(const QList<std::pair<QString, QVariant>> &fields);

    // The transport-failure reply text for a method.
    static QString transportFailure(const QString &kind, const QString &method);

    // A reply body, decoded once: a JSON object body (when the content type
    // says JSON) as a Map, anything else as it came.
    struct Reply
    {
        QByteArray body;
        std::optional<Map> object;

        // The text as callers get it: the object re-encoded compactly in its
        // key order, anything else unchanged.
        QString text() const;
        // The reply as ServiceReply::decode(text()) gives it.
        Map decoded() const;
        // True when text() holds the re-initialisation marker "\"code\":17,".
        bool asksReinit() const;
    };
    static Reply readReply(const QByteArray &body, const QByteArray &contentType);

    // readReply(body, contentType).text().
    static QString replyText(const QByteArray &body, const QByteArray &contentType);

    // request() with the reply decoded, read once from the received bytes.
    QCoro::Task<Map> call(Map map);

private:
    explicit LocalServiceClient(QObject *parent = nullptr);
    static Encoded encodeFields(const QList<std::pair<QString, QVariant>> &fields, const QByteArray &boundary);
    // Sends the map until no re-initialisation is asked for.
    QCoro::Task<Reply> send(Map map);
    // One exchange. Sets *transportFailed when the exchange itself failed.
    QCoro::Task<Reply> post(const Map &map, bool *transportFailed);
    QNetworkAccessManager *acquireManager();
    void releaseManager(QNetworkAccessManager *manager);

    // Long-lived managers, never destroyed (destroying one while a reply is
    // awaited crashes). A manager runs at most a few connections to one host
    // at a time and queues the rest, so overlapping calls spread over several
    // managers instead of waiting behind each other.
    struct Slot
    {
        QNetworkAccessManager *manager = nullptr;
        int inFlight = 0;
    };
    QList<Slot> m_managers;
};

// LocalServiceClient::instance().call(map): the reply as ServiceReply::decode
// gives it for the text of request().
QCoro::Task<Map> callService(Map map);
