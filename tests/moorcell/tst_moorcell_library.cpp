// The content library of the reference service over its real wire with a
// signed-in session: model and translation accounts and the translation
// languages, article categories, image albums with their pictures, and the
// code library.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

using namespace MoorcellCalls;

// Gives an empty array for a file that cannot be opened as well as for an empty one, so a caller
// whose result depends on the content has to check for emptiness itself.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Asks for api.init first and gives nullopt unless it answers code 0; only then is the key file
// read and passed on to create the first administrator. The runner is a parameter because
// benchmarkAlbumIsSeededOnce signs in to a second service the same way.
std::optional<SignedIn> signIn(const MoorcellRunner &service)
{
    if (codeOf(call(service.apiUrl(), QStringLiteral("api.init"))) != 0)
        return std::nullopt;
    // Trimmed, since a line end at the end of the key file would otherwise be sent as part of the
    // key.
    const QString key = QString::fromLatin1(readAll(service.serviceKeyFile())).trimmed();
    return signInFirstAdministrator(service.apiUrl(), key, QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
}

// One manager serves the whole run. It is made on the first call and owned by the application
// object, so this must not be called before that object exists.
QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        // Requests go straight to the service, whatever proxy the application or the system is set
        // up with.
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    return *manager;
}

// Waits for the reply and gives its status and body.
QPair<int, QByteArray> finish(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished sends no second signal, so waiting on it would take up the
    // full 30 seconds. After a timeout the status attribute is unset and the result carries status
    // 0.
    if (!reply->isFinished())
        finished.wait(30000);
    const QPair<int, QByteArray> result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                        reply->readAll()};
    // The reply lives until control returns to the event loop; status and body are copied out
    // before that. A form parented to the reply, as in upload, goes with it.
    reply->deleteLater();
    return result;
}

// The buffer writes straight into the byte array. The result of save is not looked at: a format Qt
// cannot write leaves the array empty.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Lowest byte first, cut to the given number of bytes: littleEndian(6, 2) gives 06 00, and
// littleEndian(81927, 4) gives 07 40 01 00.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Pictures of each kind (the service reads their headers).
QByteArray picture(const QString &kind)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (kind == QLatin1String("png"))
        return encoded(image, "PNG");
    if (kind == QLatin1String("jpeg"))
        return encoded(image, "JPEG");
    // A GIF header with no frame: the signature, width 8 and height 6 as two bytes each, three
    // zero bytes for flags, background and aspect ratio, then the trailer. With no colour table
    // flagged, the trailer may follow at once.
    if (kind == QLatin1String("gif"))
        return QByteArray("GIF89a") + littleEndian(8, 2) + littleEndian(6, 2) + QByteArray(3, '\0') + ";";
    // Every other kind falls through to WebP, so a mistyped kind gives a WebP too. The lossless
    // header holds width minus one in its low 14 bits and height minus one in the next 14: 7 | (5
    // << 14) is 81927, which again means 8 by 6.
    const QByteArray lossless = QByteArray(1, '\x2f') + littleEndian(7u | (5u << 14), 4);
    const QByteArray chunk = "VP8L" + littleEndian(lossless.size(), 4) + lossless;
    // The RIFF length counts the four letters WEBP along with the chunk. The payload is 5 bytes,
    // the chunk with its name and length 13, so the value written is 17.
    return "RIFF" + littleEndian(chunk.size() + 4, 4) + "WEBP" + chunk;
}

// Keeps the order and any duplicates, so that a test can compare a whole listing, order included,
// in one step.
QStringList textsOf(const QVariantList &values, const QString &key)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(toMap(value).text(key));
    return texts;
}

} // namespace

// The slots run in the order they are declared, against one service and one session, and what a
// test stores stays there for the next ones unless it cleans up. The order therefore matters:
// tests that compare a complete listing come before those that add to it, and the others make
// their own albums, groups or categories and look only at these. benchmarkAlbumIsSeededOnce alone
// starts a service of its own.
class MoorcellLibraryTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Has to stay the first account test, because it compares the full account list of an
    // untouched store.
    void freshStoreHoldsABlankAccountPerProvider();
    void statusFollowsTheCredentials_data();
    void statusFollowsTheCredentials();
    void credentialsAreSealedAtRest();
    void deletingTheLastAccountLeavesABlankOne();
    void accountRefusals_data();
    void accountRefusals();
    void translationLanguages_data();
    void translationLanguages();

    // Has to stay ahead of the other category tests: it compares the complete category list, and
    // those leave entries behind.
    void categoryTreeMovesWithItsDescendants();
    void categoryParentRefusals_data();
    void categoryParentRefusals();
    void categoryDeleteTakesItsDescendants();

    void uploadsAreTakenByContent_data();
    void uploadsAreTakenByContent();
    void uploadSizeCap_data();
    void uploadSizeCap();
    void imageSearchPagesAndFilters();
    void albumThumbnailAndDelete();
    void benchmarkAlbumIsSeededOnce();

    void codeSearchOrderAndFilters();
    void codeAddKeepsEmptyEntries();
    void codeRefusals_data();
    void codeRefusals();

private:
    // Adds the token of the shared session and always addresses m_service. A test with another
    // service has to use call() with that service's own token.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_session.token);
    }
    // An empty type lists the accounts of all types; "text", "image" or "trans" narrows the list.
    QVariantList accounts(const QString &type = {})
    {
        return api(QStringLiteral("api.account.search"), {{"type", type}}).list(QStringLiteral("account_list"));
    }
    // Id 0 adds an account, any other id edits that one. The credentials travel as JSON text in
    // the single field "api", which lets a test send broken JSON or leave keys out.
    Map saveAccount(qint64 id, const QString &name, const QString &type, const QString &apiJson,
                    const QString &alias = {})
    {
        return api(QStringLiteral("api.account.save"), {{"id", QString::number(id)},
                                                         {"name", name},
                                                         {"type", type},
                                                         {"alias", alias},
                                                         {"sort", ""},
                                                         {"api", apiJson}});
    }
    // Name and type are both needed, since 智谱清言 has a text account and an image account. The
    // listing order is kept: tests take first() for the account that was there and last() for one
    // just added.
    QList<Map> accountsOf(const QString &name, const QString &type)
    {
        QList<Map> found;
        for (const QVariant &item : accounts(type)) {
            if (toMap(item).text(QStringLiteral("name")) == name)
                found.append(toMap(item));
        }
        return found;
    }
    // Id 0 creates a category and parent 0 puts it at the top level. Gives the id from the reply,
    // or -1 when the service refuses, so callers check for a value above 0.
    qint64 saveCategory(const QString &name, qint64 parentId, qint64 id = 0)
    {
        const Map reply = api(QStringLiteral("article.cate.save"), {{"id", QString::number(id)},
                                                                     {"name", name},
                                                                     {"parent_id", QString::number(parentId)}});
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("cate")).integer(QStringLiteral("id")) : -1;
    }
    // The categories by name (the top entry under "").
    QHash<QString, Map> categories()
    {
        // The top entry is recognised by its empty uni_key, not by its name. A later category of
        // the same name replaces an earlier one in the hash, so tests have to give their
        // categories names of their own.
        QHash<QString, Map> byName;
        for (const QVariant &item : api(QStringLiteral("article.cate.search"), {{"keyword", ""}})
                                        .list(QStringLiteral("cate_list")))
            byName.insert(toMap(item).text(QStringLiteral("uni_key")).isEmpty() ? QString()
                                                                              : toMap(item).text(QStringLiteral("name")),
                          toMap(item));
        return byName;
    }
    // Album id 0 creates an album; the same method with an existing id renames it, as
    // albumThumbnailAndDelete does. A refusal gives -1.
    qint64 newAlbum(const QString &name)
    {
        const Map reply = api(QStringLiteral("image.album.save"), {{"name", name}, {"album_id", "0"}});
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("album")).integer(QStringLiteral("id")) : -1;
    }
    Map upload(qint64 albumId, const QString &fileName, const QByteArray &content);
    // Takes a path as the service reports it, starting with a slash, and sends no token with the
    // request. The pair holds the status and the body.
    QPair<int, QByteArray> httpGet(const QString &path)
    {
        return finish(network().get(QNetworkRequest(QUrl(m_service.baseUrl() + path))));
    }
    // Gives one page, at most 20 snippets, so its size is not the number of matches; for that,
    // tests read "total" from the reply itself.
    QVariantList snippets(qint64 gid, const QString &keyword, int page = 1)
    {
        return api(QStringLiteral("code.search"),
                   {{"gid", QString::number(gid)}, {"page", QString::number(page)}, {"keyword", keyword}})
            .list(QStringLiteral("code_list"));
    }

    MoorcellRunner m_service;
    // Set once in initTestCase; its token goes into each api() and upload() request.
    SignedIn m_session;
};

// Posts the form itself because a file needs a multipart body; method and token travel as ordinary
// form fields beside it. A reply that is not a JSON object becomes an empty map.
Map MoorcellLibraryTest::upload(qint64 albumId, const QString &fileName, const QByteArray &content)
{
    QHttpMultiPart *form = multipartForm({{"method", "image.upload"},
                                          {"access_token", m_session.token},
                                          {"album_id", QString::number(albumId)}});
    QHttpPart part;
    // The name goes between the quotes as it is, without escaping, so test file names must not
    // contain a quote themselves. Slashes and dots pass through, which the row "path in the name"
    // relies on.
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName).toUtf8());
    // Names no picture type on purpose of the check: a type such as image/jpeg served later cannot
    // have been taken from the request.
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBody(content);
    form->append(part);
    QNetworkReply *reply = network().post(QNetworkRequest(m_service.apiUrl()), form);
    // Qt reads the form while it is sending, so it must outlive the post. The reply exists only
    // now and becomes its owner, and finish() disposes of both.
    form->setParent(reply);
    return Json::readObject(finish(reply).second).value_or(Map());
}

// Runs once before all tests. When a check fails here, Qt Test runs none of them, so they can use
// m_session without testing it.
void MoorcellLibraryTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const auto session = signIn(m_service);
    QVERIFY(session);
    m_session = *session;
}

void MoorcellLibraryTest::freshStoreHoldsABlankAccountPerProvider()
{
    const QVariantList all = accounts();
    QStringList rows;
    for (const QVariant &item : all) {
        const Map account = toMap(item);
        QCOMPARE(account.integer(QStringLiteral("status")), 0);
        QCOMPARE(account.text(QStringLiteral("alias")), QString());
        const Map credentials = account.map(QStringLiteral("api"));
        // Each row joins name, type, credential keys and default model, as in
        // "Kimi/text/API_KEY,MODEL/moonshot-v1-auto". This pins down the order of accounts and of
        // keys as well. A row ending in a slash has no MODEL key or, like OpenApi, an empty one.
        rows.append(account.text(QStringLiteral("name")) + "/" + account.text(QStringLiteral("type")) + "/"
                    + credentials.keys().join(',') + "/" + credentials.text(QStringLiteral("MODEL")));
    }
    QCOMPARE(rows, QStringList({
                       "讯飞星火/text/APPID,APISecret,APIKey,APIUrl/",
                       "通义千问/text/API_KEY,MODEL/qwen-max",
                       "智谱清言/text/API_KEY,MODEL/glm-4-plus",
                       "DeepSeek/text/API_KEY,MODEL/deepseek-chat",
                       "Kimi/text/API_KEY,MODEL/moonshot-v1-auto",
                       "OpenApi/text/BASE,API_KEY,MODEL,BASE_URL,THREAD/",
                       "智谱清言/image/API_KEY,MODEL/cogview-3-plus",
                       "百度翻译/trans/APPID,APISecret/",
                   }));
    QCOMPARE(textsOf(accounts(QStringLiteral("trans")), QStringLiteral("name")), QStringList{"百度翻译"});
    QCOMPARE(textsOf(accounts(QStringLiteral("image")), QStringLiteral("name")), QStringList{"智谱清言"});
}

void MoorcellLibraryTest::statusFollowsTheCredentials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("apiJson");
    QTest::addColumn<int>("status");
    QTest::newRow("key filled") << "DeepSeek" << "text" << R"({"API_KEY":"sk-1","MODEL":"deepseek-reasoner"})" << 1;
    QTest::newRow("key of spaces") << "Kimi" << "text" << R"({"API_KEY":"   ","MODEL":"moonshot-v1-8k"})" << 0;
    // MODEL is left out here and the status is still 1: the provider comes with qwen-max. Leaving
    // THREAD out of the OpenApi account below gives 0 instead.
    QTest::newRow("model left as it was") << "通义千问" << "text" << R"({"API_KEY":"k"})" << 1;
    QTest::newRow("spark, three of four") << "讯飞星火" << "text"
                                          << R"({"APPID":"a","APISecret":"s","APIKey":"k","APIUrl":""})" << 0;
    QTest::newRow("spark, all four") << "讯飞星火" << "text"
                                     << R"({"APPID":"a","APISecret":"s","APIKey":"k","APIUrl":"wss://x"})" << 1;
    QTest::newRow("openapi without thread") << "OpenApi" << "text"
                                            << R"({"BASE":"DeepSeek","API_KEY":"k","MODEL":"m","BASE_URL":"u"})" << 0;
    QTest::newRow("openapi complete")
        << "OpenApi" << "text" << R"({"BASE":"DeepSeek","API_KEY":"k","MODEL":"m","BASE_URL":"u","THREAD":"3"})" << 1;
    QTest::newRow("image model") << "智谱清言" << "image" << R"({"API_KEY":"k","MODEL":"cogview-3"})" << 1;
    QTest::newRow("translation without secret") << "百度翻译" << "trans" << R"({"APPID":"a"})" << 0;
    QTest::newRow("translation") << "百度翻译" << "trans" << R"({"APPID":"a","APISecret":"s"})" << 1;
}

// Each row adds a second account beside the blank one, compares the saved reply with the listing,
// and deletes the account again so that the next row starts from the same list.
void MoorcellLibraryTest::statusFollowsTheCredentials()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, apiJson);
    QFETCH(int, status);
    const Map reply = saveAccount(0, name, type, apiJson, QStringLiteral("第二个"));
    QCOMPARE(codeOf(reply), 0);
    const Map saved = reply.map(QStringLiteral("account"));
    QVERIFY(saved.integer(QStringLiteral("id")) > 0);
    QCOMPARE(saved.integer(QStringLiteral("status")), status);
    QCOMPARE(saved.text(QStringLiteral("alias")), QStringLiteral("第二个"));
    const QList<Map> listed = accountsOf(name, type);
    // An added account is listed after the blank one of the same provider, hence last().
    QCOMPARE(listed.last().integer(QStringLiteral("id")), saved.integer(QStringLiteral("id")));
    QCOMPARE(listed.last().integer(QStringLiteral("status")), status);
    // Compares the whole credentials map, so defaults the service fills in and values it tidies
    // must come back the same from saving and from listing.
    QCOMPARE(listed.last().map(QStringLiteral("api")), saved.map(QStringLiteral("api")));
    QVERIFY(api(QStringLiteral("api.account.delete"), {{"id", QString::number(saved.integer(QStringLiteral("id")))}})
                .integer(QStringLiteral("code"))
            == 0);
}

void MoorcellLibraryTest::credentialsAreSealedAtRest()
{
    // A long, unusual text, so that finding it among the raw bytes of the store could not be
    // chance.
    const QString key = QStringLiteral("sk-sealed-credential-58213");
    const qint64 id = accountsOf(QStringLiteral("智谱清言"), QStringLiteral("image")).first().integer(QStringLiteral("id"));
    // Edits the blank image account in place. The key is sent with a space on either side and
    // compared without them below, which shows that the service trims it.
    const Map reply = saveAccount(id, QStringLiteral("智谱清言"), QStringLiteral("image"),
                                  QStringLiteral(R"({"API_KEY":" %1 ","MODEL":"cogview-3-flash"})").arg(key));
    QCOMPARE(codeOf(reply), 0);
    const Map stored = accountsOf(QStringLiteral("智谱清言"), QStringLiteral("image")).first();
    QCOMPARE(stored.map(QStringLiteral("api")).text(QStringLiteral("API_KEY")), key);
    QCOMPARE(stored.map(QStringLiteral("api")).text(QStringLiteral("MODEL")), QStringLiteral("cogview-3-flash"));
    QCOMPARE(stored.integer(QStringLiteral("status")), 1);

    // With SQLite's write-ahead log a fresh write may still be only in the -wal file, so both
    // files are searched. A missing one adds nothing.
    QByteArray bytes;
    for (const QString &name : {QStringLiteral("moorcell.db"), QStringLiteral("moorcell.db-wal")})
        bytes += readAll(QDir(m_service.dataDir()).filePath(name));
    // Without this the two checks below would also pass when neither file could be read.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains(key.toUtf8()));
    // The model name must not be readable either: the credentials are sealed as a whole, not just
    // the key.
    QVERIFY(!bytes.contains("cogview-3-flash"));
}

// Deletes twice. The first time another Kimi account remains and nothing is added; the second time
// none would remain, and a blank one takes its place.
void MoorcellLibraryTest::deletingTheLastAccountLeavesABlankOne()
{
    const QString kimi = QStringLiteral("Kimi");
    const QString text = QStringLiteral("text");
    const qint64 first = accountsOf(kimi, text).first().integer(QStringLiteral("id"));
    const Map added = saveAccount(0, kimi, text, QStringLiteral(R"({"API_KEY":"k2","MODEL":"moonshot-v1-32k"})"),
                                  QStringLiteral("备用"));
    QCOMPARE(codeOf(added), 0);
    const qint64 second = added.map(QStringLiteral("account")).integer(QStringLiteral("id"));

    QCOMPARE(codeOf(api(QStringLiteral("api.account.delete"), {{"id", QString::number(first)}})), 0);
    QList<Map> left = accountsOf(kimi, text);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().integer(QStringLiteral("id")), second);

    QCOMPARE(codeOf(api(QStringLiteral("api.account.delete"), {{"id", QString::number(second)}})), 0);
    left = accountsOf(kimi, text);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().integer(QStringLiteral("status")), 0);
    QCOMPARE(left.first().text(QStringLiteral("alias")), QString());
    QCOMPARE(left.first().map(QStringLiteral("api")).text(QStringLiteral("API_KEY")), QString());
    // The default model is back, not the moonshot-v1-32k of the deleted account, so the entry is a
    // new blank one and not the old one with its key removed.
    QCOMPARE(left.first().map(QStringLiteral("api")).text(QStringLiteral("MODEL")), QStringLiteral("moonshot-v1-auto"));
}

// DeepSeek is known only as a text provider, so name and type are checked as a pair. "[1" is JSON
// cut short. The id 90210 has to stay out of reach of the ids the tests create.
void MoorcellLibraryTest::accountRefusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields");
    QTest::newRow("unknown provider") << "api.account.save"
                                      << Fields{{"id", "0"}, {"name", "Gemini"}, {"type", "text"}, {"api", "{}"}};
    QTest::newRow("provider of another use")
        << "api.account.save" << Fields{{"id", "0"}, {"name", "DeepSeek"}, {"type", "image"}, {"api", "{}"}};
    QTest::newRow("api not a map") << "api.account.save"
                                   << Fields{{"id", "0"}, {"name", "Kimi"}, {"type", "text"}, {"api", "[1"}};
    QTest::newRow("unknown account") << "api.account.save"
                                     << Fields{{"id", "90210"}, {"name", "Kimi"}, {"type", "text"}, {"api", "{}"}};
    QTest::newRow("delete unknown") << "api.account.delete" << Fields{{"id", "90210"}};
}

void MoorcellLibraryTest::accountRefusals()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    // The count is compared after the refused call, so a refusal that still adds or removes an
    // account is noticed. A change inside an account would not show up here.
    const int before = accounts().size();
    const Map reply = api(method, fields);
    QVERIFY(codeOf(reply) != 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    QCOMPARE(accounts().size(), before);
}

void MoorcellLibraryTest::translationLanguages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("isFrom");
    QTest::addColumn<bool>("known");
    QTest::newRow("source") << "百度翻译" << "true" << true;
    QTest::newRow("target") << "百度翻译" << "false" << true;
    QTest::newRow("unknown provider") << "谷歌翻译" << "true" << false;
    QTest::newRow("a text model") << "DeepSeek" << "false" << false;
}

void MoorcellLibraryTest::translationLanguages()
{
    QFETCH(QString, name);
    QFETCH(QString, isFrom);
    QFETCH(bool, known);
    // The fresh translation account is not ready: the lists come all the same.
    const Map reply = api(QStringLiteral("ai.trans.lan"), {{"name", name}, {"is_from", isFrom}});
    if (!known) {
        QVERIFY(codeOf(reply) != 0);
        QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
        return;
    }
    QCOMPARE(codeOf(reply), 0);
    const QStringList ids = textsOf(reply.list(QStringLiteral("lan_list")), QStringLiteral("id"));
    // Also protects first() in the next line, which must not be called on an empty list.
    QVERIFY(ids.size() > 5);
    // "auto" is offered only as a source language. With is_from "true" it stands first and occurs
    // once; with "false" the first entry is another language and the count is 0.
    QCOMPARE(ids.first() == QLatin1String("auto"), isFrom == QLatin1String("true"));
    QCOMPARE(ids.count(QStringLiteral("auto")), isFrom == QLatin1String("true") ? 1 : 0);
    QVERIFY(ids.contains(QStringLiteral("en")) && ids.contains(QStringLiteral("zh")));
    for (const QVariant &entry : reply.list(QStringLiteral("lan_list")))
        QVERIFY(!toMap(entry).text(QStringLiteral("name")).isEmpty());
}

// Each level adds 6 characters to uni_key, and a key starts with its parent's key: 6 for 新闻, 12
// for 体育 and 18 for 足球. The path lists the names of the ancestors from the top down, without the
// category itself.
void MoorcellLibraryTest::categoryTreeMovesWithItsDescendants()
{
    const qint64 news = saveCategory(QStringLiteral("新闻"), 0);
    const qint64 sport = saveCategory(QStringLiteral("体育"), news);
    const qint64 football = saveCategory(QStringLiteral("足球"), sport);
    const qint64 guides = saveCategory(QStringLiteral("教程"), 0);
    QVERIFY(news > 0 && sport > 0 && football > 0 && guides > 0);

    const QVariantList list =
        api(QStringLiteral("article.cate.search"), {{"keyword", ""}}).list(QStringLiteral("cate_list"));
    QCOMPARE(textsOf(list, QStringLiteral("name")), QStringList({"顶级分类", "新闻", "体育", "足球", "教程"}));
    // The top entry has id 0 and an empty key. It is the parent that a top-level category names
    // with parent_id 0.
    const Map top = toMap(list.first());
    QCOMPARE(top.integer(QStringLiteral("id")), 0);
    QCOMPARE(top.text(QStringLiteral("uni_key")), QString());
    QHash<QString, Map> byName = categories();
    const QString newsKey = byName[QStringLiteral("新闻")].text(QStringLiteral("uni_key"));
    QCOMPARE(newsKey.size(), 6);
    QVERIFY(byName[QStringLiteral("体育")].text(QStringLiteral("uni_key")).startsWith(newsKey));
    QCOMPARE(byName[QStringLiteral("足球")].text(QStringLiteral("uni_key")).size(), 18);
    QCOMPARE(byName[QStringLiteral("足球")].list(QStringLiteral("path")), QVariantList({"新闻", "体育"}));
    QCOMPARE(byName[QStringLiteral("新闻")].list(QStringLiteral("path")), QVariantList());

    // 体育 moves under 教程 with a new name; 足球 follows.
    const Map moved = api(QStringLiteral("article.cate.save"),
                          {{"id", QString::number(sport)}, {"name", "运动"}, {"parent_id", QString::number(guides)}});
    QCOMPARE(codeOf(moved), 0);
    byName = categories();
    const QString guidesKey = byName[QStringLiteral("教程")].text(QStringLiteral("uni_key"));
    const QString sportKey = byName[QStringLiteral("运动")].text(QStringLiteral("uni_key"));
    QCOMPARE(moved.map(QStringLiteral("cate")).text(QStringLiteral("uni_key")), sportKey);
    QCOMPARE(moved.map(QStringLiteral("cate")).list(QStringLiteral("path")), QVariantList({"教程"}));
    QCOMPARE(sportKey.size(), 12);
    QVERIFY(sportKey.startsWith(guidesKey));
    // Only 体育 was sent in the save. 足球 must nevertheless carry the new key of its parent as its
    // first 12 characters and show the new names in its path, or it would be cut off from its
    // branch.
    QCOMPARE(byName[QStringLiteral("足球")].text(QStringLiteral("uni_key")).left(12), sportKey);
    QCOMPARE(byName[QStringLiteral("足球")].list(QStringLiteral("path")), QVariantList({"教程", "运动"}));
    // The list runs through the tree branch by branch, each parent before its children, so the
    // moved pair now stands after 教程.
    QCOMPARE(textsOf(api(QStringLiteral("article.cate.search"), {{"keyword", ""}}).list(QStringLiteral("cate_list")),
                     QStringLiteral("name")),
             QStringList({"顶级分类", "新闻", "教程", "运动", "足球"}));

    // Back to the top level.
    QCOMPARE(saveCategory(QStringLiteral("运动"), 0, sport), sport);
    byName = categories();
    // One level up again, the key shrinks from 12 to 6 characters, and the path of 足球 loses 教程.
    QCOMPARE(byName[QStringLiteral("运动")].text(QStringLiteral("uni_key")).size(), 6);
    QCOMPARE(byName[QStringLiteral("足球")].list(QStringLiteral("path")), QVariantList({"运动"}));
}

// The rows carry words instead of ids, because the categories are created only in the test body,
// which turns each word into an id.
void MoorcellLibraryTest::categoryParentRefusals_data()
{
    QTest::addColumn<QString>("parent"); // "self", "child", "grandchild" or "unknown"
    QTest::newRow("itself") << "self";
    QTest::newRow("its child") << "child";
    QTest::newRow("its grandchild") << "grandchild";
    QTest::newRow("unknown") << "unknown";
}

void MoorcellLibraryTest::categoryParentRefusals()
{
    QFETCH(QString, parent);
    // The row's word is part of each name: the rows leave their categories behind, and
    // categories() keeps just one entry per name.
    const qint64 root = saveCategory(QStringLiteral("根-") + parent, 0);
    const qint64 child = saveCategory(QStringLiteral("子-") + parent, root);
    const qint64 grandchild = saveCategory(QStringLiteral("孙-") + parent, child);
    QVERIFY(grandchild > 0);
    // A category placed under itself or a descendant would close a loop in the tree and lose its
    // way to the top. 987654 stands for an id that no category has.
    const qint64 parentId = parent == QLatin1String("self") ? root
                            : parent == QLatin1String("child") ? child
                            : parent == QLatin1String("grandchild") ? grandchild
                                                                    : 987654;
    const QHash<QString, Map> before = categories();
    const Map reply = api(QStringLiteral("article.cate.save"),
                          {{"id", QString::number(root)}, {"name", "改名"}, {"parent_id", QString::number(parentId)}});
    QVERIFY(codeOf(reply) != 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    // The refused request also carried the new name 改名. Comparing every field of every category
    // shows that neither the name nor the parent was changed.
    QCOMPARE(categories(), before);
    // A new category under an unknown parent is refused as well.
    if (parent == QLatin1String("unknown"))
        QCOMPARE(saveCategory(QStringLiteral("孤儿"), parentId), -1);
}

// Deleting the root of a three-level branch must take both lower levels along, and leave the
// neighbour and the top entry. A second delete of the same id is refused, and so is deleting id 0,
// the top entry.
void MoorcellLibraryTest::categoryDeleteTakesItsDescendants()
{
    const qint64 root = saveCategory(QStringLiteral("待删"), 0);
    const qint64 child = saveCategory(QStringLiteral("待删子"), root);
    saveCategory(QStringLiteral("待删孙"), child);
    const qint64 kept = saveCategory(QStringLiteral("保留"), 0);
    QVERIFY(kept > 0);
    QCOMPARE(codeOf(api(QStringLiteral("article.cate.delete"), {{"cate_id", QString::number(root)}})), 0);
    const QHash<QString, Map> left = categories();
    for (const char *name : {"待删", "待删子", "待删孙"})
        QVERIFY(!left.contains(QString::fromUtf8(name)));
    QVERIFY(left.contains(QStringLiteral("保留")));
    QVERIFY(left.contains(QString()));
    QVERIFY(codeOf(api(QStringLiteral("article.cate.delete"), {{"cate_id", QString::number(root)}})) != 0);
    QVERIFY(codeOf(api(QStringLiteral("article.cate.delete"), {{"cate_id", "0"}})) != 0);
}

void MoorcellLibraryTest::uploadsAreTakenByContent_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("contentType"); // empty: refused
    QTest::newRow("png") << "cover.png" << picture(QStringLiteral("png")) << QByteArray("image/png");
    QTest::newRow("jpeg named .png") << "photo.png" << picture(QStringLiteral("jpeg")) << QByteArray("image/jpeg");
    QTest::newRow("gif") << "anim.gif" << picture(QStringLiteral("gif")) << QByteArray("image/gif");
    QTest::newRow("webp without extension") << "picture" << picture(QStringLiteral("webp")) << QByteArray("image/webp");
    QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("just some text\n") << QByteArray();
    // Twelve bytes hold the 8-byte PNG signature and the length of the first chunk, but no width
    // or height. A service that looked at the signature alone would accept this file.
    QTest::newRow("cut png header") << "short.png" << picture(QStringLiteral("png")).left(12) << QByteArray();
    QTest::newRow("empty file") << "empty.webp" << QByteArray() << QByteArray();
    QTest::newRow("path in the name") << "../../etc/evil.png" << picture(QStringLiteral("png")) << QByteArray("image/png");
}

void MoorcellLibraryTest::uploadsAreTakenByContent()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, contentType);
    // An album per row, so the listing can hold nothing but this row's upload.
    const qint64 album = newAlbum(QStringLiteral("上传 ") + QTest::currentDataTag());
    QVERIFY(album > 0);
    const Map reply = upload(album, fileName, content);
    const QVariantList listed =
        api(QStringLiteral("image.search"), {{"page", "1"}, {"album_id", QString::number(album)}})
            .list(QStringLiteral("image_list"));
    if (contentType.isEmpty()) {
        QVERIFY(codeOf(reply) != 0);
        // The message has to name the file as it was sent, so the user can tell which one was
        // refused.
        QVERIFY2(reply.text(QStringLiteral("msg")).contains(fileName), qPrintable(reply.text(QStringLiteral("msg"))));
        QVERIFY(listed.isEmpty());
        return;
    }
    QCOMPARE(codeOf(reply), 0);
    const Map image = reply.map(QStringLiteral("image"));
    const QString path = image.text(QStringLiteral("path"));
    // A name of the service's own, never the sent one.
    QVERIFY2(QRegularExpression(QStringLiteral("^/static/image/[0-9a-f]{32}\\.(png|jpg|gif|webp)$")).match(path).hasMatch(),
             qPrintable(path));
    // The base name of "../../etc/evil.png" is "evil"; no part of it may turn up in the path under
    // which the picture is stored.
    QVERIFY(!path.contains(QFileInfo(fileName).completeBaseName()));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(toMap(listed.first()).text(QStringLiteral("path")), path);

    // Waits by hand because finish() gives only status and body, and the content type is needed as
    // well.
    QNetworkReply *get = network().get(QNetworkRequest(QUrl(m_service.baseUrl() + path)));
    QSignalSpy finished(get, &QNetworkReply::finished);
    QVERIFY(get->isFinished() || finished.wait(10000));
    QCOMPARE(get->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(get->header(QNetworkRequest::ContentTypeHeader).toByteArray(), contentType);
    // The service gives back the bytes exactly as sent, without encoding the picture anew.
    QCOMPARE(get->readAll(), content);
    get->deleteLater();
}

// The limit itself is still allowed: 20971520 bytes are kept and 20971521 are refused.
void MoorcellLibraryTest::uploadSizeCap_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("kept");
    QTest::newRow("20 MB") << qint64(20) * 1024 * 1024 << true;
    QTest::newRow("one byte more") << qint64(20) * 1024 * 1024 + 1 << false;
}

void MoorcellLibraryTest::uploadSizeCap()
{
    QFETCH(qint64, size);
    QFETCH(bool, kept);
    const qint64 album = newAlbum(QStringLiteral("大图 ") + QTest::currentDataTag());
    QByteArray content = picture(QStringLiteral("png"));
    // Fills up behind a complete PNG, so the header stays valid and only the size decides. The
    // picture's own bytes are subtracted, which makes the file exactly the size of the row.
    content.append(QByteArray(size - content.size(), '\x5a'));
    const Map reply = upload(album, QStringLiteral("huge.png"), content);
    const Map page = api(QStringLiteral("image.search"), {{"page", "1"}, {"album_id", QString::number(album)}});
    if (!kept) {
        QVERIFY(codeOf(reply) != 0);
        QVERIFY(reply.text(QStringLiteral("msg")).contains(QStringLiteral("huge.png")));
        QCOMPARE(page.integer(QStringLiteral("total")), 0);
        return;
    }
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(page.integer(QStringLiteral("total")), 1);
    QCOMPARE(httpGet(reply.map(QStringLiteral("image")).text(QStringLiteral("path"))).second.size(), size);
    QCOMPARE(codeOf(api(QStringLiteral("image.album.delete"), {{"album_id", QString::number(album)}})), 0);
}

void MoorcellLibraryTest::imageSearchPagesAndFilters()
{
    const qint64 album = newAlbum(QStringLiteral("分页"));
    const qint64 other = newAlbum(QStringLiteral("另一个"));
    // 23 pictures make one full page of 20 and a second page of 3. The single picture in the other
    // album shows whether the album filter is applied.
    QList<qint64> ids;
    for (int i = 0; i < 23; ++i)
        ids.append(upload(album, QStringLiteral("p%1.png").arg(i), picture(QStringLiteral("png")))
                       .map(QStringLiteral("image"))
                       .integer(QStringLiteral("id")));
    const qint64 elsewhere =
        upload(other, QStringLiteral("x.gif"), picture(QStringLiteral("gif"))).map(QStringLiteral("image")).integer(QStringLiteral("id"));
    // An id of 0 is taken as an upload that failed.
    QVERIFY(!ids.contains(0) && elsewhere > 0);

    // The field is repeated once per keyword. The empty one is dropped and the others keep their
    // order, both as plain words and as named entries.
    const Map keyed = api(QStringLiteral("image.keyword.set"),
                          {{"image_id", QString::number(ids[3])}, {"keywords", "海边"}, {"keywords", ""}, {"keywords", "日落"}});
    QCOMPARE(codeOf(keyed), 0);
    QCOMPARE(keyed.map(QStringLiteral("image")).list(QStringLiteral("keywords")), QVariantList({"海边", "日落"}));
    QCOMPARE(textsOf(keyed.map(QStringLiteral("image")).list(QStringLiteral("keyword_list")), QStringLiteral("name")),
             QStringList({"海边", "日落"}));
    // Gives the picture in the other album one of the two words, so that a search without an album
    // has hits in both and a search for both words finds only ids[3].
    QCOMPARE(codeOf(api(QStringLiteral("image.keyword.set"), {{"image_id", QString::number(elsewhere)}, {"keywords", "海边"}})), 0);

    const auto idsOf = [](const Map &reply) {
        QList<qint64> found;
        for (const QVariant &item : reply.list(QStringLiteral("image_list")))
            found.append(toMap(item).integer(QStringLiteral("id")));
        return found;
    };
    // Newest first, 20 a page.
    const Map first = api(QStringLiteral("image.search"), {{"page", "1"}, {"album_id", QString::number(album)}});
    // The total counts all matches, not the 20 on the page.
    QCOMPARE(first.integer(QStringLiteral("total")), 23);
    // The ids were collected oldest first, so the expected order is their reverse: page 1 runs
    // from ids[22] to ids[3], page 2 from ids[2] to ids[0].
    QList<qint64> newestFirst(ids.rbegin(), ids.rend());
    QCOMPARE(idsOf(first), newestFirst.mid(0, 20));
    const Map second = api(QStringLiteral("image.search"), {{"page", "2"}, {"album_id", QString::number(album)}});
    QCOMPARE(idsOf(second), newestFirst.mid(20));

    // No album: every album; keywords: images holding every word.
    const Map everywhere = api(QStringLiteral("image.search"), {{"page", "1"}, {"keywords", "海边"}});
    QCOMPARE(idsOf(everywhere), QList<qint64>({elsewhere, ids[3]}));
    QCOMPARE(everywhere.integer(QStringLiteral("total")), 2);
    QCOMPARE(idsOf(api(QStringLiteral("image.search"), {{"page", "1"}, {"keywords", "海边"}, {"keywords", "日落"}})),
             QList<qint64>({ids[3]}));
    // Album and keywords must both match: 日落 is set on a picture, but not on one in this album.
    QCOMPARE(idsOf(api(QStringLiteral("image.search"),
                       {{"page", "1"}, {"album_id", QString::number(other)}, {"keywords", "日落"}})),
             QList<qint64>());
    // An empty keyword filters nothing. The test asks for at least 24, its own 23 and 1, because
    // earlier tests leave pictures in the store.
    QVERIFY(api(QStringLiteral("image.search"), {{"page", "1"}, {"keywords", ""}}).integer(QStringLiteral("total")) >= 24);

    // Deleting an image removes its file.
    const QString path = toMap(first.list(QStringLiteral("image_list")).first()).text(QStringLiteral("path"));
    // The first entry of the newest-first listing is ids.last(), the picture deleted next. Reading
    // it with status 200 beforehand shows that the later 404 comes from the delete.
    QCOMPARE(httpGet(path).first, 200);
    QCOMPARE(codeOf(api(QStringLiteral("image.delete"), {{"image_id", QString::number(ids.last())}})), 0);
    QCOMPARE(httpGet(path).first, 404);
    QVERIFY(codeOf(api(QStringLiteral("image.delete"), {{"image_id", QString::number(ids.last())}})) != 0);
    QVERIFY(codeOf(api(QStringLiteral("image.keyword.set"), {{"image_id", QString::number(ids.last())}, {"keywords", "a"}})) != 0);
}

void MoorcellLibraryTest::albumThumbnailAndDelete()
{
    const qint64 album = newAlbum(QStringLiteral("封面"));
    // Looks the album up in a fresh listing on each call, so changes show. An empty map means that
    // it is not listed, which the check after the delete uses.
    const auto albumRecord = [this](qint64 id) {
        for (const QVariant &item : api(QStringLiteral("image.album.search")).list(QStringLiteral("album_list"))) {
            if (toMap(item).integer(QStringLiteral("id")) == id)
                return toMap(item);
        }
        return Map();
    };
    QCOMPARE(albumRecord(album).text(QStringLiteral("thumbnail")), QString());
    // Newest album first.
    QCOMPARE(toMap(api(QStringLiteral("image.album.search")).list(QStringLiteral("album_list")).first())
                 .integer(QStringLiteral("id")),
             album);

    QStringList paths;
    for (const char *kind : {"png", "jpeg", "webp"})
        paths.append(upload(album, QStringLiteral("f"), picture(QString::fromLatin1(kind)))
                         .map(QStringLiteral("image"))
                         .text(QStringLiteral("path")));
    // The thumbnail follows the newest picture in the album, here the WebP that was uploaded last.
    QCOMPARE(albumRecord(album).text(QStringLiteral("thumbnail")), paths.last());

    const Map renamed = api(QStringLiteral("image.album.save"), {{"name", "新封面"}, {"album_id", QString::number(album)}});
    QCOMPARE(codeOf(renamed), 0);
    QCOMPARE(renamed.map(QStringLiteral("album")).text(QStringLiteral("name")), QStringLiteral("新封面"));
    QCOMPARE(renamed.map(QStringLiteral("album")).text(QStringLiteral("thumbnail")), paths.last());

    QCOMPARE(codeOf(api(QStringLiteral("image.album.delete"), {{"album_id", QString::number(album)}})), 0);
    QVERIFY(albumRecord(album).isEmpty());
    // Deleting the album also takes its picture files from the disk, not just their entries in the
    // listing.
    for (const QString &path : paths)
        QCOMPARE(httpGet(path).first, 404);
    QCOMPARE(api(QStringLiteral("image.search"), {{"page", "1"}, {"album_id", QString::number(album)}})
                 .integer(QStringLiteral("total")),
             0);
    // Uploads into a deleted album, and empty album names, are refused.
    QVERIFY(codeOf(upload(album, QStringLiteral("late.png"), picture(QStringLiteral("png")))) != 0);
    QVERIFY(codeOf(api(QStringLiteral("image.album.save"), {{"name", ""}, {"album_id", "0"}})) != 0);
    QVERIFY(codeOf(api(QStringLiteral("image.album.delete"), {{"album_id", QString::number(album)}})) != 0);
}

// Needs a store without albums, which the shared service no longer has at this point. The setting
// has to be in place before start().
void MoorcellLibraryTest::benchmarkAlbumIsSeededOnce()
{
    MoorcellRunner seeded;
    seeded.setSetting(QStringLiteral("seed_album_pictures"), QStringLiteral("45"));
    QVERIFY2(seeded.start(), qPrintable(seeded.errorText()));
    const auto session = signIn(seeded);
    QVERIFY(session);
    const auto albums = [&] {
        // Uses call() and this session's token, because api() would ask the shared service.
        return call(seeded.apiUrl(), QStringLiteral("image.album.search"), {}, session->token)
            .list(QStringLiteral("album_list"));
    };
    QCOMPARE(albums().size(), 1);
    const Map album = toMap(albums().first());
    QCOMPARE(album.text(QStringLiteral("name")), QStringLiteral("基准相册"));
    const Map page = call(seeded.apiUrl(), QStringLiteral("image.search"),
                          {{"page", "3"}, {"album_id", QString::number(album.integer(QStringLiteral("id")))}},
                          session->token);
    QCOMPARE(page.integer(QStringLiteral("total")), 45);
    // At 20 a page, the third page holds what is left: 45 less 40 is 5.
    QCOMPARE(page.list(QStringLiteral("image_list")).size(), 5);
    const QString cover = album.text(QStringLiteral("thumbnail"));
    QNetworkReply *get = network().get(QNetworkRequest(QUrl(seeded.baseUrl() + cover)));
    const QPair<int, QByteArray> served = finish(get);
    QCOMPARE(served.first, 200);
    QVERIFY(served.second.startsWith("\x89PNG"));

    // A start on a store that has albums adds none.
    seeded.stop();
    // Starts the same runner again with the seeding setting still in force, so only the album
    // already in the store keeps a second one from being added.
    QVERIFY2(seeded.start(), qPrintable(seeded.errorText()));
    QCOMPARE(codeOf(call(seeded.apiUrl(), QStringLiteral("api.init"))), 0);
    // The token from before the restart is still accepted, so the session outlives the process.
    QCOMPARE(call(seeded.apiUrl(), QStringLiteral("image.album.search"), {}, session->token)
                 .list(QStringLiteral("album_list"))
                 .size(),
             1);
    seeded.stop();
}

void MoorcellLibraryTest::codeSearchOrderAndFilters()
{
    const Map group = api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "统计"}});
    QCOMPARE(codeOf(group), 0);
    const qint64 gid = group.map(QStringLiteral("group")).integer(QStringLiteral("id"));
    const qint64 otherGid =
        api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "广告"}}).map(QStringLiteral("group")).integer(QStringLiteral("id"));
    // Groups are listed newest first, while snippets with the same sort value come oldest first.
    QCOMPARE(toMap(api(QStringLiteral("code.group.search")).list(QStringLiteral("group_list")).first())
                 .integer(QStringLiteral("id")),
             otherGid);

    Fields lines{{"gid", QString::number(gid)}};
    for (int i = 0; i < 22; ++i)
        lines.append({"content_list", QStringLiteral("<script>stat(%1)</script>").arg(i)});
    const QVariantList added = api(QStringLiteral("code.add"), lines).list(QStringLiteral("code_list"));
    QCOMPARE(added.size(), 22);
    QCOMPARE(codeOf(api(QStringLiteral("code.add"), {{"gid", QString::number(otherGid)}, {"content_list", "<ins>stat</ins>"}})), 0);
    // Taken from the middle of the list, so that its place at the front can come only from the
    // sort value set next.
    const qint64 pinned = toMap(added[15]).integer(QStringLiteral("id"));
    QCOMPARE(codeOf(api(QStringLiteral("code.update"),
                        {{"id", QString::number(pinned)}, {"content", "<script>top()</script>"}, {"sort", "9999"}})),
             0);

    // Pinned first, then oldest first; 20 a page.
    const QVariantList page1 = snippets(gid, QString());
    QCOMPARE(page1.size(), 20);
    QCOMPARE(toMap(page1[0]).integer(QStringLiteral("id")), pinned);
    QCOMPARE(toMap(page1[0]).integer(QStringLiteral("sort")), 9999);
    QCOMPARE(toMap(page1[0]).text(QStringLiteral("content")), QStringLiteral("<script>top()</script>"));
    QCOMPARE(toMap(page1[1]).integer(QStringLiteral("id")), toMap(added[0]).integer(QStringLiteral("id")));
    // Of 22 snippets 20 are on the first page, which leaves 2.
    QCOMPARE(snippets(gid, QString(), 2).size(), 2);
    QCOMPARE(api(QStringLiteral("code.search"), {{"gid", QString::number(gid)}, {"page", "1"}, {"keyword", ""}})
                 .integer(QStringLiteral("total")),
             22);

    // One keyword text, matched inside the content; gid 0 searches every group.
    QCOMPARE(textsOf(snippets(0, QStringLiteral("stat(2")), QStringLiteral("content")),
             QStringList({"<script>stat(2)</script>", "<script>stat(20)</script>", "<script>stat(21)</script>"}));
    // The space does not split the keyword into two words, unlike the repeated keywords of the
    // image search, so nothing matches.
    QCOMPARE(snippets(0, QStringLiteral("stat(1 stat(2")).size(), 0);
    QCOMPARE(textsOf(snippets(0, QStringLiteral("<ins>")), QStringLiteral("content")), QStringList{"<ins>stat</ins>"});
    QCOMPARE(snippets(otherGid, QStringLiteral("script")).size(), 0);

    // Deleting a snippet, then the group with its snippets.
    QCOMPARE(codeOf(api(QStringLiteral("code.delete"), {{"id", QString::number(pinned)}})), 0);
    QCOMPARE(api(QStringLiteral("code.search"), {{"gid", QString::number(gid)}, {"page", "1"}, {"keyword", ""}})
                 .integer(QStringLiteral("total")),
             21);
    QCOMPARE(codeOf(api(QStringLiteral("code.group.delete"), {{"id", QString::number(gid)}})), 0);
    // The snippet of the other group contains "stat<" and not "stat(", so this finds nothing once
    // the first group is gone; the next line shows that the other group was left alone.
    QCOMPARE(snippets(0, QStringLiteral("stat(")).size(), 0);
    QCOMPARE(snippets(0, QStringLiteral("<ins>")).size(), 1);
}

// Unlike image keywords, an empty snippet is kept and spaces around the text are not trimmed. The
// reply and a later search must both give the three texts back in the order sent.
void MoorcellLibraryTest::codeAddKeepsEmptyEntries()
{
    const qint64 gid =
        api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "空行"}}).map(QStringLiteral("group")).integer(QStringLiteral("id"));
    const Map reply = api(QStringLiteral("code.add"), {{"gid", QString::number(gid)},
                                                       {"content_list", "<b>one</b>"},
                                                       {"content_list", ""},
                                                       {"content_list", "  three  "}});
    QCOMPARE(codeOf(reply), 0);
    const QVariantList added = reply.list(QStringLiteral("code_list"));
    QCOMPARE(textsOf(added, QStringLiteral("content")), QStringList({"<b>one</b>", "", "  three  "}));
    // Ids rise in the order sent, so listing the oldest first gives the entries back in that order
    // too.
    QVERIFY(toMap(added[0]).integer(QStringLiteral("id")) < toMap(added[1]).integer(QStringLiteral("id")));
    QVERIFY(toMap(added[1]).integer(QStringLiteral("id")) < toMap(added[2]).integer(QStringLiteral("id")));
    QCOMPARE(toMap(added[1]).integer(QStringLiteral("sort")), 0);
    QCOMPARE(textsOf(snippets(gid, QString()), QStringLiteral("content")), QStringList({"<b>one</b>", "", "  three  "}));

    const Map renamed = api(QStringLiteral("code.group.save"), {{"id", QString::number(gid)}, {"name", "空行改"}});
    QCOMPARE(renamed.map(QStringLiteral("group")).text(QStringLiteral("name")), QStringLiteral("空行改"));
}

void MoorcellLibraryTest::codeRefusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields");
    // A name of one space counts as no name. The id 77777 used in the other rows must stay higher
    // than any the tests create.
    QTest::newRow("group without name") << "code.group.save" << Fields{{"id", "0"}, {"name", " "}};
    QTest::newRow("unknown group") << "code.group.save" << Fields{{"id", "77777"}, {"name", "x"}};
    QTest::newRow("delete unknown group") << "code.group.delete" << Fields{{"id", "77777"}};
    QTest::newRow("add to unknown group") << "code.add" << Fields{{"gid", "77777"}, {"content_list", "x"}};
    QTest::newRow("add nothing") << "code.add" << Fields{{"gid", "1"}};
    QTest::newRow("update unknown") << "code.update" << Fields{{"id", "77777"}, {"content", "x"}, {"sort", "0"}};
    QTest::newRow("delete unknown") << "code.delete" << Fields{{"id", "77777"}};
}

// Checks only for a code other than 0 and a message; unlike accountRefusals it does not compare
// the store before and after.
void MoorcellLibraryTest::codeRefusals()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    const Map reply = api(method, fields);
    QVERIFY(codeOf(reply) != 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
}

// Creates a QCoreApplication without a GUI, enough for the event loop behind the replies and as
// the owner of the network manager; QImage encodes pictures without a GUI application.
QTEST_GUILESS_MAIN(MoorcellLibraryTest)
#include "tst_moorcell_library.moc"
