#pragma once

#include "service/Map.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

// One part of a recorded form: a text field or an uploaded file.
struct FormPart
{
    QString name;
    QString value;          // the text (for a file: its content read as UTF-8)
    bool isFile = false;
    QString fileName;       // files only
    QByteArray content;     // the raw bytes (text fields too)
    QByteArray contentType; // as the part announced it
};

// One HTTP request as the scripted service received it.
struct RecordedRequest
{
    QByteArray httpMethod;  // "POST", "GET", ...
    QString path;           // "/api_v1", without the query
    QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased, in order
    QByteArray body;        // raw
    QString method;         // the "method" field ("" when absent)
    QList<FormPart> parts;  // every field and file, in order

    QByteArray header(const QByteArray &name) const;
    // First value of a field (fallback when absent).
    QString field(const QString &name, const QString &fallback = {}) const;
    // Every value of a field, in order.
    QStringList fields(const QString &name) const;
    bool hasField(const QString &name) const;
    // Every part name in order (repeated names appear repeatedly).
    QStringList names() const;
    // (name, value) of every text field, in order.
    QList<std::pair<QString, QString>> textFields() const;
    // The same as "name=value" lines, handy for comparisons.
    QStringList fieldLines() const;
    // The first file part under a name, or nullptr.
    const FormPart *file(const QString &name) const;
    // The fields as a flat Map (first value per name), handy for comparisons.
    Map fieldMap() const;
};

// The request line and headers of an HTTP request (everything before the
// empty line): method, path and headers; no body, no fields.
RecordedRequest readRequestHead(const QByteArray &head);

// What the scripted service answers to one request.
struct ScriptedReply
{
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    int status = 200;
    int delayMs = 0;
    bool closeConnection = false; // close the connection instead of answering

    static ScriptedReply json(const QString &text);
    static ScriptedReply json(const Map &object);
    static ScriptedReply raw(const QByteArray &body, const QByteArray &contentType);
    static ScriptedReply httpStatus(int status, const QByteArray &body = {});
    static ScriptedReply closed();
    // The same reply, sent after a delay.
    ScriptedReply delayed(int ms) const;
};

// An HTTP/1.1 service on 127.0.0.1 (free port) that answers "/api_v1" by the
// "method" field of multipart/form-data or urlencoded bodies, from a script,
// and records every request. Replies always leave from the event loop, never
// inside the client's call.
//
// Reply order for a method: queued replyOnce() replies first, then the
// replyWith() handler, then the reply() default, then the built-in defaults:
// "api.init" answers {"code":0,"msg":"","config":initConfig()}, any other method
// defaultReply() ({"code":0,"msg":""}).
class ScriptedService : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit ScriptedService(QObject *parent = nullptr);
    ~ScriptedService() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // Stops listening and drops every open connection (calls then fail as refused).
    void stop();

    void reply(const QString &method, const QString &jsonText);
    void reply(const QString &method, const ScriptedReply &reply);
    void replyOnce(const QString &method, const QString &jsonText);
    void replyOnce(const QString &method, const ScriptedReply &reply);
    void replyWith(const QString &method, Handler handler);
    // Forgets the scripted replies of one method (queued, handler and default).
    void forget(const QString &method);
    void setDefaultReply(const ScriptedReply &reply);
    void setInitConfig(const Map &config);
    Map initConfig() const { return m_initConfig; }
    // Answers another path (GET or POST), e.g. an image the service holds.
    void replyPath(const QString &path, const ScriptedReply &reply);

    // Holds back the replies to a method until release(): lets a test look at
    // what the screen shows while a call is under way.
    void hold(const QString &method);
    // Sends the held replies (each after its own delay) and stops holding.
    void release(const QString &method);
    int heldCount(const QString &method) const;

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString &method) const;
    // The "method" field of every request so far, in order.
    QStringList methods() const;
    int count(const QString &method) const;
    // The last request of a method; an empty RecordedRequest when there is none.
    RecordedRequest last(const QString &method) const;
    void clearRequests();

    // Waits (running the event loop) until at least n requests of the method were received.
    bool waitForRequest(const QString &method, int n = 1, int timeoutMs = 5000);
    // Waits until every received request has been answered.
    bool waitForIdle(int timeoutMs = 5000);

signals:
    void requestReceived(const RecordedRequest &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void processBuffer(QTcpSocket *socket);
    ScriptedReply replyFor(const RecordedRequest &request);
    void schedule(QPointer<QTcpSocket> socket, const ScriptedReply &reply, bool keepAlive);
    void sendReply(QTcpSocket *socket, const ScriptedReply &reply, bool keepAlive);

    struct HeldReply
    {
        QPointer<QTcpSocket> socket;
        ScriptedReply reply;
        bool keepAlive = true;
    };

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection *> m_connections;
    QHash<QString, QQueue<ScriptedReply>> m_once;
    QHash<QString, Handler> m_handlers;
    QHash<QString, ScriptedReply> m_defaults;
    QHash<QString, ScriptedReply> m_paths;
    ScriptedReply m_defaultReply;
    Map m_initConfig;
    QList<RecordedRequest> m_requests;
    QSet<QString> m_holding;
    QHash<QString, QList<HeldReply>> m_held;
    int m_pending = 0;
};

// Parses a multipart/form-data or application/x-www-form-urlencoded body into parts.
QList<FormPart> parseFormBody(const QByteArray &body, const QByteArray &contentType);
