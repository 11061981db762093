#pragma once

#include "service/Map.h"

#include <QObject>
#include <QString>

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

    // The transport-failure reply text for a method.
    static QString transportFailure(const QString &kind, const QString &method);

private:
    explicit LocalServiceClient(QObject *parent = nullptr);
    QCoro::Task<QString> send(Map map);
    QCoro::Task<QString> post(const Map &map);

    QNetworkAccessManager *m_network;
};

// Shorthand for LocalServiceClient::instance().request(map) followed by ServiceReply::decode.
QCoro::Task<Map> callService(Map map);
